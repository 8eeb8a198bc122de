#include "Zelk2/Actors/Weapons/ShotBase.h"

namespace Zelk2::Actors::Weapons
{
	ShotBase::ShotBase() : _timeLeft(0.0f), _upgrades(0), _strength(0) {}

	ShotBase::~ShotBase() = default;

	bool ShotBase::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Freezable, false);
		return true;
	}

	void ShotBase::OnUpdate(float timeMult)
	{
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f) {
			Perish();
		}
	}

	WeaponType ShotBase::GetWeaponType()
	{
		return WeaponType(0xFF);
	}

	void ShotBase::OnRicochet()
	{
		_velocity = Vorn::Vector2f(-_velocity.X, -_velocity.Y);
	}

	void ShotBase::TriggerRicochet(ActorBase* other)
	{
		// The least form bounces every time; remembering the last actor bounced off comes with the shots' own work.
		static_cast<void>(other);
		OnRicochet();
	}
}
