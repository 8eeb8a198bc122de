/*
 * Runs a walker on two timers: `_stateTime` ends the current walk or rest, and `_turnCooldown`
 * decides whether a blocked walk turns or rests. Both count down at the end of an unfrozen update
 * and are compared only with zero, so it does not matter how far below it they run.
 */
#include "Zelk2/Actors/Enemies/Ferrow.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 100;
		constexpr float WalkSpeed = 0.9f;
		constexpr float TurnLock = 90.0f;
		constexpr std::uint8_t IdleBit = 0x01;
		constexpr std::uint8_t StuckBit = 0x02;
	}

	// With a state time of 0, the first unfrozen update sends a new ferrow into a rest before it
	// walks.
	Ferrow::Ferrow() : _idle(false), _stateTime(0.0f), _stuck(false), _turnCooldown(0.0f) {}

	Ferrow::~Ferrow() = default;

	bool Ferrow::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		return true;
	}

	void Ferrow::Stand(float frames)
	{
		_velocity.X = 0.0f;
		_idle = true;
		SetAnimation(Content::Stand);
		_stateTime = frames;
	}

	void Ferrow::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		if (_idle) {
			if (_stateTime <= 0.0f) {
				_idle = false;
				SetFacingLeft(!IsFacingLeft());
				SetAnimation(Content::Walk);
				_velocity.X = ByFacing(WalkSpeed);
				_stateTime = Vorn::Random().NextFloatRange(280.0f, 360.0f);
			}
		} else if (_stateTime <= 0.0f) {
			Stand(Vorn::Random().NextFloatRange(70.0f, 190.0f));
		} else if (GetState(ActorState::Grounded) && IsWalkerStepBlocked(_stuck)) {
			if (_turnCooldown <= 0.0f) {
				SetFacingLeft(!IsFacingLeft());
				_velocity.X = ByFacing(WalkSpeed);
				_stuck = true;
				_turnCooldown = TurnLock;
			} else {
				// Blocked again while the lock runs, it rests instead of flipping to and fro. What
				// is left of the lock comes off the rest: 60 left and a draw of 100 give 40
				// frames. The lock starts at 90 and the draw is at least 90, so a lock set here
				// leaves no negative rest.
				Stand(Vorn::Random().NextFloatRange(90.0f, 190.0f) - _turnCooldown);
				_turnCooldown = 0.0f;
			}
		}
		_stateTime -= timeMult;
		_turnCooldown -= timeMult;
	}

	void Ferrow::OnUpdateHitbox()
	{
		UpdateHitbox(28, 26);
	}

	bool Ferrow::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Ferrow::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_stateTime);
		dest.WriteValue<float>(_turnCooldown);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_idle ? IdleBit : 0) | (_stuck ? StuckBit : 0)));
	}

	void Ferrow::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// All three values are read in the order written before one is judged, so a refusal does
		// not shift the reading.
		const float stateTime = src.ReadValue<float>();
		const float turnCooldown = src.ReadValue<float>();
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		bool applied = ApplyStoredFloat(_stateTime, stateTime);
		// The call stands left of the && so that it runs even after an earlier refusal.
		applied = ApplyStoredFloat(_turnCooldown, turnCooldown) && applied;
		if ((bits & ~(IdleBit | StuckBit)) == 0) {
			_idle = (bits & IdleBit) != 0;
			_stuck = (bits & StuckBit) != 0;
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("ferrow");
		}
	}
}
