/*
 * Changes a level trigger when the crate breaks. Activation decodes the event bytes into
 * `_triggerId` and `_triggerMode`, and OnPerish applies them before it plays the effects and ends
 * in the base handler. What counts as a breaking contact or shot is left to the GenericContainer
 * barrel functions.
 */
#include "Zelk2/Actors/Solid/TriggerCrate.h"

#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Solid/GenericContainer.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** The explosion of the break, two layers in front of the crate. */
		constexpr std::int32_t BreakExplosion = 6;
		constexpr std::int32_t ExplosionLayerOffset = 2;

		std::int32_t wholePixels(float value) noexcept
		{
			// This is the largest float below 2 to the power of 31. A limit of 2147483647 would
			// round up to that power as a float and no longer fit the integer. NaN is unequal to
			// itself and gives 0.
			constexpr float limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}
	}

	TriggerCrate::TriggerCrate() : _triggerMode(std::int32_t(TriggerMode::Clear)), _triggerId(0) {}

	bool TriggerCrate::OnActivated(const ActorActivationDetails& details)
	{
		// Stands in for missing parameters, so the crate then clears trigger 0.
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_triggerId = p[0];
		_triggerMode = std::int32_t(p[2] != 0 ? TriggerMode::Toggle : (p[1] != 0 ? TriggerMode::Set : TriggerMode::Clear));
		_isPushable = true;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleState);
		return true;
	}

	bool TriggerCrate::OnHandleCollision(ActorBase* other)
	{
		return GenericContainer::HandleBarrelContact(*this, other, false);
	}

	bool TriggerCrate::IsWeaponTarget(ActorBase* attacker)
	{
		return GenericContainer::IsBreakableTarget(*this, attacker);
	}

	bool TriggerCrate::OnPerish(ActorBase* collider)
	{
		if (_level != nullptr) {
			switch (TriggerMode(_triggerMode)) {
				case TriggerMode::Toggle:
					_level->SetTrigger(_triggerId, !_level->GetTrigger(_triggerId));
					break;
				case TriggerMode::Set:
					_level->SetTrigger(_triggerId, true);
					break;
				default:
					_level->SetTrigger(_triggerId, false);
					break;
			}
		}
		PlaySfxAtPosition(Content::BreakSound);
		CreateParticleDebrisOnPerish(ParticleDebrisEffect::Standard, Vorn::Vector2f(0.0f, 0.0f));
		// Position and layer are read before the base handler runs; a crate on layer 100 gets its
		// explosion on layer 102.
		Explosion::Create(_level, Vorn::Vector3i(wholePixels(_position.X), wholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + ExplosionLayerOffset),
			BreakExplosion, 1.0f);
		return ActorBase::OnPerish(collider);
	}
}
