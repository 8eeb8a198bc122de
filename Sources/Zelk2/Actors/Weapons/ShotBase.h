#pragma once

// The base of every projectile a weapon fires. This is its least form: what other actors read of a
// shot (who fired it, its strength, its upgrades and weapon) and its lifetime; moving, bouncing and
// the contact rules come with the shots' own work.

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/WeaponType.h"

#include <memory>

namespace Zelk2::Actors::Weapons
{
	class ShotBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::ShotBase, ActorBase)

		ShotBase();
		~ShotBase() override;

		/** A shot is never frozen. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The shot lives `_timeLeft` frames. */
		void OnUpdate(float timeMult) override;

		/** The weapon the shot belongs to; none here. */
		virtual WeaponType GetWeaponType();
		/** The shot's rebound; in its least form it turns back the way it came. */
		virtual void OnRicochet();

		/** Asks the shot to bounce off `other` (a solid object or container), or off a wall when null. */
		void TriggerRicochet(ActorBase* other);

		/** The actor that fired the shot; null for a shot without an owner. */
		std::shared_ptr<ActorBase> _owner;
		/** Frames the shot still lives. */
		float _timeLeft;
		/** The firing weapon's upgrade byte; bit 0: upgraded. */
		std::uint8_t _upgrades;
		/** Damage per contact, and the strength against destructible tiles. */
		std::int32_t _strength;
	};
}
