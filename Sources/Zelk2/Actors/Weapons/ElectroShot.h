#pragma once

// The Electro shot: never drawn as a sprite, it shows as a growing ring of sparks made of the tile
// map's debris, flies through walls (breaking the weapon-destructible tiles in its way while its
// strength lasts) and passes through enemies that are invulnerable or harmless. The particle burst
// is a static routine, so that a remote shot's mirror makes the same picture from the same inputs.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class ElectroShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ElectroShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Electro";
			static constexpr AnimState Normal = AnimState(0);
			/** The sheet of the ring's pieces: frames 0 and 1, and 2 and 3 for an upgraded shot. */
			static constexpr AnimState Particles = AnimState(1);
			/** Shown by an upgraded shot when the metadata has it. */
			static constexpr AnimState Upgraded = AnimState(2);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Particles", Particles}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire};
			static constexpr ContentTable Table{.Owner = "ElectroShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};

		/** Requests the metadata the class uses. */
		static void Preload();

		/**
			One burst at `position`: six pieces of the ring, whose radius and size grow with `phase` (turning
			the other way for a shot facing left), and two sparks flying out. Nothing without a tile map,
			without `metadata` or without its textured particle sheet; the random draws are made whatever
			the "Particle Quality" preference, the pieces are added only while it is not Off. Main thread.
		*/
		static void SpawnParticles(ILevelHandler* level, Resources::Metadata* metadata, Vorn::Vector2f position, std::uint16_t layer, bool facingLeft,
			bool upgraded, float phase);

		ElectroShot();
		~ElectroShot() override;

		/** Ends only on a vulnerable enemy that can hurt players; never handled. */
		bool OnHandleCollision(ActorBase* other) override;
		bool OnActivated(const ActorActivationDetails& details) override;
		void OnUpdate(float timeMult) override;
		/** A 4 × 4 box standing on the frame's cold spot. */
		void OnUpdateHitbox() override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		/** Its light is no main light of its own: it is emitted only with all the others. */
		void OnEmitPrimaryLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		WeaponType GetWeaponType() override;
		/** It does not bounce. */
		void OnRicochet() override;

		/** Frames since the shot was placed at the gun: the ring's size and the light grow with it. */
		float _phase;
		/** Frames until the next burst. */
		float _particleTime;
	};
}
