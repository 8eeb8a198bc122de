#pragma once

// The RF missile in its least form: what the RF's fire function makes and gives it (its id, its
// weapon, its activation and its firing); the smoke, the sticking in walls and the blast come with its
// own work.

#include "Zelk2/Actors/Weapons/ProjectileShot.h"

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
		};
		/** The speed it is fired with, before the shooter's own; Legacy gameplay flies it at 7/12 of this. */
		static constexpr float FireSpeed = 6.0f;
		static constexpr float UpgradedFireSpeed = 6.4f;
		static constexpr float LegacySpeedFactor = 0.5833333f;

		/** Requests the metadata the class uses. */
		static void Preload();

		/**
			Given by the fire function after activation, once per missile: the owner, where it appears, the
			shooter's speed (added when it runs the way the missile flies), the facing and the missile's own
			aim. The missile is hidden until it reaches the gun spot; in Legacy gameplay it first moves back
			by half its hitbox, so that it leaves from the gun's side of the player.
		*/
		void OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle);

		bool OnActivated(const ActorActivationDetails& details) override;
		WeaponType GetWeaponType() override;

		/** Frames until the next smoke puff. */
		float _smokeTime = 3.0f;
		/** -1 while not stuck; above 0 the frames the missile stays stuck in a wall before it explodes. */
		float _stuckTime = -1.0f;
	};
}
