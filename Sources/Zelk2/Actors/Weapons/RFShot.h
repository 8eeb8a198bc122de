#pragma once

// The RF missile: fired in a fan of two or three, it trails smoke, breaks tiles in its way and blows
// the players near its blast away; in Legacy gameplay it sticks in the wall it hits for a moment
// before it goes off, and its blast launches a player near it into the air.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Weapons
{
	class RFShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::RFShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/RF";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr Haxel::Containers::StringView Explode = "Explode";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire, Explode};
			static constexpr ContentTable Table{.Owner = "RFShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		static constexpr std::int32_t PerishExplosion = 12;
		static constexpr std::int32_t UpgradedPerishExplosion = 13;
		/** The puff of smoke it trails. */
		static constexpr std::int32_t SmokeExplosion = 1;
		/** Players within this radius of the blast are pushed. */
		static constexpr float BlastRadius = 36.0f;
		/** 54/7 frames stuck in a wall, in Legacy gameplay. */
		static constexpr float StuckTime = 7.714286f;
		/** Not stuck. */
		static constexpr float NotStuck = -1.0f;

		/** Requests the metadata the class uses. */
		static void Preload();

		RFShot();
		~RFShot() override;

		/**
			Given by the fire function after activation, once per missile of the fan: the owner, where it
			appears in Reforged gameplay, the shooter's speed, the facing and the missile's own aim. Legacy
			missiles are slower and shifted by half their box; the missile is hidden until its second update.
		*/
		void OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle);

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitWall(float timeMult) override;
		WeaponType GetWeaponType() override;
		/** A missile does not bounce. */
		void OnRicochet() override;

		/** Frames until the next puff of smoke. */
		float _smokeTime;
		/** NotStuck, or above 0: frames it stays in the wall before it goes off. */
		float _stuckTime;

	private:
		/** The blast's push on one player near it, by the rule set. */
		void PushPlayer(Player& player);
	};
}
