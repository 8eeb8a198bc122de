/*
 * Moves an enemy round a fixed centre by a single angle, and on death decides what becomes of it.
 * IsCrushedBy picks the hits that kill it outright; after other hits OnPerish puts a new Sucker in
 * its place, passing the direction of the hit in the first parameter byte. Only the angle is added
 * to the saved state.
 */
#include "Zelk2/Actors/Enemies/SuckerFloat.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Enemies/Sucker.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PushBox.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 200;
		constexpr float PhaseStep = 0.05f;
		constexpr float Radius = 10.0f;
		constexpr float Pi = std::numbers::pi_v<float>;
		constexpr float TwoPi = 2.0f * Pi;
		/** A hit this fast sideways flings the sucker; a slower one drops it. */
		constexpr float SidewaysHit = 0.2f;
		constexpr std::uint8_t DroppedFromBelow = 1;
		constexpr std::uint8_t DroppedFromAbove = 2;
	}

	SuckerFloat::SuckerFloat() : _phase(0.0f) {}

	SuckerFloat::~SuckerFloat() = default;

	bool SuckerFloat::OnActivated(const ActorActivationDetails& details)
	{
		// Kept apart from _position, which the circling changes every frame.
		_centre = Vorn::Vector2i(details.Position.X, details.Position.Y);
		SetState(ActorState::Gravity, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Float);
		return true;
	}

	void SuckerFloat::OnUpdate(float timeMult)
	{
		if (_freezeFrames <= 0.0f) {
			_phase += PhaseStep * timeMult;
			// One subtraction is enough as long as a frame adds less than a whole turn; at
			// timeMult 1 a turn takes about 126 frames.
			if (_phase >= TwoPi) {
				_phase -= TwoPi;
			}
			Tiles::TileCollisionParams params;
			TryMoveTo(Vorn::Vector2f(float(_centre.X) + Radius * std::cos(_phase), float(_centre.Y) + Radius * std::sin(_phase)), 0x02, params);
			// These angles are the right half of the circle, so it faces the centre.
			SetFacingLeft(_phase < 0.5f * Pi || _phase > 1.5f * Pi);
		}
		EnemyBase::OnUpdate(timeMult);
	}

	bool SuckerFloat::IsCrushedBy(ActorBase* collider) const
	{
		// Tested before the collider, so a frozen one is crushed even when there is no collider.
		if (_freezeFrames > 0.0f) {
			return true;
		}
		if (collider == nullptr) {
			return false;
		}
		if (Player* player = collider->As<Player>()) {
			return player->_currentSpecialMove != SpecialMoveType::None;
		}
		return collider->As<Weapons::TNT>() != nullptr || collider->As<Solid::PushBox>() != nullptr;
	}

	bool SuckerFloat::OnPerish(ActorBase* collider)
	{
		if (IsCrushedBy(collider)) {
			return PerishAsEnemy(collider);
		}

		Vorn::Vector2f hit;
		if (collider != nullptr) {
			// A thunderbolt is judged by where it lies, not by its speed: a shot at X 100 and a
			// sucker at 130 give +30, which flings it right.
			hit = (collider->CastTo(TypeIds::ThunderboltShot) != nullptr ? _position - collider->_position : collider->_velocity);
		}
		std::uint8_t direction;
		if (std::fabs(hit.X) > SidewaysHit) {
			direction = (hit.X > 0.0f ? Sucker::FlungRight : Sucker::FlungLeft);
		} else {
			// Y grows downwards, so a positive value is a hit from above. A velocity of (0.1, 3)
			// is too slow sideways and gives 2.
			direction = (hit.Y > 0.0f ? DroppedFromAbove : DroppedFromBelow);
		}
		if (_level != nullptr) {
			std::uint8_t params[EventParameterSize] = {};
			params[0] = direction;
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()));
			details.EventType = EventType::Sucker;
			// Only a pointer to the local array is stored, so Initialize has to run within this
			// block.
			details.EventParams = params;
			std::shared_ptr<Sucker> sucker = std::make_shared<Sucker>();
			sucker->Initialize(details);
			_level->AddActor(std::move(sucker));
		}
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void SuckerFloat::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_phase);
	}

	void SuckerFloat::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float phase = src.ReadValue<float>();
		// The remainder of an infinity is not a number and would spoil every later position, so
		// the current angle is kept instead.
		if (!std::isfinite(phase)) {
			WarnRefusedState("floating sucker");
			return;
		}
		// Only the angle matters: one from elsewhere is brought into a single turn.
		_phase = std::fmod(phase, TwoPi);
		// fmod keeps the sign of its input: -1 stays -1 and becomes about 5.28 here.
		if (_phase < 0.0f) {
			_phase += TwoPi;
		}
		// A tiny negative angle plus a full turn can round to exactly TwoPi, which is outside the
		// range; it becomes 0.
		if (!(_phase < TwoPi)) {
			_phase = 0.0f;
		}
	}
}
