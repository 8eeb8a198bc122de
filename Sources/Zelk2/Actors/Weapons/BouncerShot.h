#pragma once

// The Bouncer's ball: it falls with gravity and bounces off floors, walls and ceilings by the
// elasticity the fire function gives it, breaking tiles as it goes; caught where it bounces three
// times within a frame (a corner, a narrow gap) it ends.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

namespace Zelk2::Actors::Weapons
{
	class BouncerShot : public ProjectileShot
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BouncerShot, ShotBase)

		/** The class's metadata, animation states and sounds, named once. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPath = "Weapon/Bouncer";
			static constexpr AnimState Normal = AnimState(0);
			static constexpr AnimState Upgraded = AnimState(1);
			static constexpr Haxel::Containers::StringView Fire = "Fire";
			static constexpr Haxel::Containers::StringView FireUpgraded = "FireUpgraded";
			static constexpr Haxel::Containers::StringView Bounce = "Bounce";
			static constexpr ContentState States[] = {{"Normal", Normal}, {"Upgraded", Upgraded}};
			static constexpr Haxel::Containers::StringView Sounds[] = {Fire, FireUpgraded, Bounce};
			static constexpr ContentTable Table{.Owner = "BouncerShot", .MetadataPaths = {&MetadataPath, 1}, .States = States, .Sounds = Sounds};
		};
		static constexpr std::int32_t PerishExplosion = 4;

		/** Requests the metadata the class uses. */
		static void Preload();

		BouncerShot();
		~BouncerShot() override;

		bool OnActivated(const ActorActivationDetails& details) override;
		bool OnPerish(ActorBase* collider) override;
		void OnUpdate(float timeMult) override;
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights) override;
		void OnHitFloor(float timeMult) override;
		void OnHitCeiling(float timeMult) override;
		void OnHitWall(float timeMult) override;
		WeaponType GetWeaponType() override;
		/** Off an object the ball turns back horizontally. */
		void OnRicochet() override;

		/** Grows by 2 with each hit and falls by 1 a frame: above 3 at a hit, the ball ends. */
		float _bounceTime;

	private:
		/** The one body of the floor, ceiling and wall hits. */
		void OnHit();
	};
}
