#pragma once

// What the bosses' fireballs, bullets and shots share: a square box, an end on a player or on a tile
// by their kind's rule in an explosion one step ahead of them, and their glow.

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Bosses
{
	/**
		Never made by itself. It adds no type id: each projectile's type query answers as its own class
		says (its own id, if any, then the enemy's). Main thread.
	*/
	class BossProjectile : public Enemies::EnemyBase
	{
	public:
		/** A round light at the projectile. */
		struct Glow
		{
			float Intensity = 0.0f;
			float Brightness = 0.0f;
			float Radius = 0.0f;
		};

		/** How one kind of projectile is sized, ends and glows; each kind keeps one for the whole run. */
		struct Kind
		{
			/** The explosion it ends in. */
			std::int32_t PerishExplosion = 0;
			/** Its hitbox is as wide as high. */
			std::int32_t Size = 0;
			/** Touching a player ends it (the player's own handler then hurts the player); otherwise it passes through. */
			bool BurstsOnPlayers = false;
			/** A wall, a floor or a ceiling ends it. */
			bool BurstsOnTiles = false;
			/** Played when a tile ends it, before the end; empty for none. */
			Haxel::Containers::StringView TileSound;
			/** Played after the explosion; empty for none. */
			Haxel::Containers::StringView BurstSound;
			Glow Light;
		};

		/** A kind that bursts on players: the burst, then the freezing rules while it is freezable; never handled. Else the enemy's rules. */
		bool OnHandleCollision(ActorBase* other) override;
		void OnUpdateHitbox() override;
		void OnHitWall(float timeMult) override;
		void OnHitFloor(float timeMult) override;
		void OnHitCeiling(float timeMult) override;
		/** The explosion one step ahead, two layers above; the burst sound; the score to the collider when set; the base's dying. */
		bool OnPerish(ActorBase* collider) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;

	protected:
		explicit BossProjectile(const Kind& kind);
		~BossProjectile() override;

		/**
			Faces left or right and flies at `speed` (given facing right, mirrored when facing left):
			invulnerable, not freezable, without gravity, with health that never runs out.
		*/
		void StartFlight(bool facingLeft, const Vorn::Vector2f& speed);

	private:
		/** The end against a tile; once, however many sides one step hit. */
		void HitTile();

		const Kind& _kind;
	};
}
