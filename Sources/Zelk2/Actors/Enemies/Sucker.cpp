/*
 * Runs a walker that moves in pulses, and that can also start life flung through the air. The
 * first parameter byte picks the start: zero walks at once, anything else plays the deflation
 * first, and EndDeflation then hands over to the walk. While that transition runs, OnUpdate does
 * only the base update. Afterwards _stepTime paces _step, which selects both the footstep and the
 * speed.
 */
#include "Zelk2/Actors/Enemies/Sucker.h"

#include "Shared/IO/Stream.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::int32_t FullHealth = 4;
		constexpr std::int32_t DeflatingHealth = 1;
		constexpr std::uint32_t Score = 100;
		constexpr float FlingSpeed = 3.0f;
		constexpr float WalkSpeed = 0.6f;
		constexpr float StepFrames = 5.0f;
		constexpr float StepGain = 0.2f;
		constexpr std::uint8_t BlockedBit = 0x01;
		constexpr std::uint8_t TransitionBit = 0x02;

		/** The steps of the cycle on which it moves. */
		constexpr bool movesOn(std::int32_t step) noexcept
		{
			// Steps 4, 5, 6, 9, 10 and 11.
			return (step >= 4 && step <= 6) || step >= 9;
		}

		/** The footstep of a step, or null for a silent one. */
		constexpr const char* footstepOf(std::int32_t step) noexcept
		{
			switch (step) {
				case 0: return Sucker::Content::Walk1;
				case 6: return Sucker::Content::Walk2;
				case 2:
				case 7: return Sucker::Content::Walk3;
				default: return nullptr;
			}
		}
	}

	// With the time at zero the first walking update already goes on to step 1, so step 0 and its
	// sound first come when the cycle wraps.
	Sucker::Sucker() : _step(0), _stepTime(0.0f), _blockedLastStep(false) {}

	Sucker::~Sucker() = default;

	bool Sucker::OnActivated(const ActorActivationDetails& details)
	{
		// Without parameters it counts as an ordinary placed sucker.
		const std::uint8_t direction = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		SetHealthByDifficulty(BaseHealth);
		_maxHitPoints = FullHealth;
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Walk);
		if (direction == 0) {
			_hitPoints = FullHealth;
			if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
				PlaceOnGround();
			}
			return true;
		}
		SetFacingLeft(direction == FlungLeft);
		// Gravity stays off until EndDeflation, so a sucker that was dropped rather than flung
		// gets no speed of its own here.
		SetState(ActorState::Gravity, false);
		_hitPoints = DeflatingHealth;
		SetUncancellableTransition(Content::Deflate, [this]() { EndDeflation(); });
		if (direction == FlungLeft) {
			_velocity.X = -FlingSpeed;
		} else if (direction == FlungRight) {
			_velocity.X = FlingSpeed;
		}
		PlaySfxAtPosition(Content::DeflateSound, 1.0f);
		return true;
	}

	void Sucker::EndDeflation()
	{
		_velocity.X = 0.0f;
		SetAnimation(Content::Walk);
		SetState(ActorState::Gravity, true);
	}

	void Sucker::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f || _transition != nullptr) {
			return;
		}
		// Only a moving sucker on the ground can be blocked. The velocity is flipped along with
		// the facing because it is otherwise set only when a step begins.
		if (_velocity.X != 0.0f && GetState(ActorState::Grounded)) {
			if (IsWalkerStepBlocked(_blockedLastStep)) {
				SetFacingLeft(!IsFacingLeft());
				_velocity.X = -_velocity.X;
				_blockedLastStep = true;
			}
			if (_transition != nullptr) {
				return;
			}
		}
		if (_stepTime >= 0.0f) {
			_stepTime -= timeMult;
		}
		// The step changes once the time is below zero, not at zero: at timeMult 1 it runs 5, 4,
		// 3, 2, 1, 0, -1.
		if (_stepTime < 0.0f) {
			_step = (_step >= StepCount - 1 ? 0 : _step + 1);
			if (const char* footstep = footstepOf(_step)) {
				PlaySfxAtPosition(footstep, StepGain);
			}
			_velocity.X = (movesOn(_step) ? ByFacing(WalkSpeed) : 0.0f);
			_stepTime = StepFrames;
		}
	}

	bool Sucker::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Sucker::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteVariableInt32(_step);
		dest.WriteValue<float>(_stepTime);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_blockedLastStep ? BlockedBit : 0) | (_transition != nullptr ? TransitionBit : 0)));
	}

	void Sucker::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// All three values are read before any is judged, so a refused one does not shift the
		// stream. Each is then applied on its own.
		const std::int32_t step = src.ReadVariableInt32();
		const float stepTime = src.ReadValue<float>();
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		bool applied = ApplyStoredFloat(_stepTime, stepTime);
		if (step >= 0 && step < StepCount) {
			_step = step;
		} else {
			applied = false;
		}
		// An unknown bit refuses the whole byte: 0x05 leaves both flags unused.
		if ((bits & ~(BlockedBit | TransitionBit)) != 0) {
			applied = false;
		} else {
			_blockedLastStep = (bits & BlockedBit) != 0;
			if ((bits & TransitionBit) != 0) {
				// The saved bit says only that a transition ran, not how far, so its end is
				// applied directly: sideways speed cleared, walk shown, gravity back on.
				DiscardTransition();
				EndDeflation();
			}
		}
		if (!applied) {
			WarnRefusedState("sucker");
		}
	}
}
