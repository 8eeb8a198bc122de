/*
 * Drives a walker with three modes: walking, resting (`_idling`) and jumping (`_attacking`).
 * Obstacles, the start of a rest and the start of a jump are tested only in the walking branch; a
 * rest ends by time, a jump by the callback of its transition. `_stateTime` and `_turnCooldown`
 * run in all three modes, `_attackCooldown` only in the walking branch, and a freeze halts them
 * all.
 */
#include "Zelk2/Actors/Enemies/LabRat.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 200;
		constexpr float WalkSpeed = 1.0f;
		constexpr float JumpSpeed = 2.0f;
		constexpr float TurnLock = 120.0f;
		/** The jump box reaches this far ahead of the hitbox. */
		constexpr float JumpReach = 128.0f;
		constexpr float ReforgedLeap = -3.0f;
		constexpr float LegacyLeap = -2.0f;
		constexpr float LeapLift = -0.5f;
		constexpr float IdleSoundChance = 0.008f;
		constexpr float NoiseChance = 0.004f;
		constexpr std::uint8_t AttackingBit = 0x01;
		constexpr std::uint8_t CanAttackBit = 0x02;
		constexpr std::uint8_t IdlingBit = 0x04;
		constexpr std::uint8_t CanIdleBit = 0x08;
	}

	LabRat::LabRat()
		: _attacking(false), _canAttack(true), _idling(false), _canIdle(false), _stateTime(0.0f), _attackCooldown(0.0f), _turnCooldown(0.0f)
	{
	}

	LabRat::~LabRat() = default;

	bool LabRat::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::ShortTileProbe, true);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		// Drawn after the facing; settling draws nothing.
		_stateTime = Vorn::Random().NextFloatRange(180.0f, 300.0f);
		_attackCooldown = Vorn::Random().NextFloatRange(300.0f, 400.0f);
		return true;
	}

	// Clearing `_canIdle` makes the state time of the next walk expire twice before it leads to a
	// rest: after 420 to 540 frames, then after another 60 to 120.
	void LabRat::Rest(float frames)
	{
		_velocity.X = 0.0f;
		_idling = true;
		SetAnimation(Content::Rest);
		_canIdle = false;
		_stateTime = frames;
	}

	// Clearing `_canAttack` is what puts the cooldown in force: `OnUpdate` counts it down only
	// while that flag is false.
	void LabRat::EndJump()
	{
		_velocity.X = ByFacing(WalkSpeed);
		_attacking = false;
		_canAttack = false;
		_attackCooldown = JumpCooldown;
	}

	void LabRat::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		Vorn::RandomGenerator& random = Vorn::Random();
		if (_idling) {
			if (_stateTime <= 0.0f) {
				_idling = false;
				SetAnimation(Content::Walk);
				_velocity.Y = 0.0f;
				_velocity.X = ByFacing(WalkSpeed);
				_stateTime = random.NextFloatRange(420.0f, 540.0f);
			} else {
				// With the countdown below, a rest runs out twice as fast as it was drawn.
				_stateTime -= timeMult;
				// The chance is scaled by timeMult so that the rate stays about the same at any
				// frame rate: 0.008 means about one sound in 125 frames.
				if (random.NextFloat() < IdleSoundChance * timeMult) {
					PlaySfxAtPosition(Content::Idle, 0.2f);
				}
			}
		} else if (!_attacking) {
			// The probe looks 4 frames ahead, which is 4 pixels at walking speed. It needs the
			// ground, so a rat in the air does not turn.
			if (GetState(ActorState::Grounded) && !CanMoveToPosition(4.0f * _velocity.X)) {
				if (_turnCooldown <= 0.0f) {
					SetFacingLeft(!IsFacingLeft());
					_turnCooldown = TurnLock;
					_velocity.X = ByFacing(WalkSpeed);
				} else {
					// Blocked again during the lock, it rests, less what is left of the lock: 80
					// left and a draw of 300 give 220, which runs out in about 110 frames.
					Rest(random.NextFloatRange(260.0f, 320.0f) - _turnCooldown);
					// The rest ends with the same facing, so the lock is cleared to let the rat
					// turn at once if the way is still blocked.
					_turnCooldown = 0.0f;
				}
			}
			if (!_canAttack) {
				if (_attackCooldown <= 0.0f) {
					_canAttack = true;
					_attackCooldown = JumpCooldown;
				} else {
					_attackCooldown -= timeMult;
				}
			}
			// A rat that is rising or falling does not start a jump.
			if (_canAttack && std::fabs(_velocity.Y) < Epsilon && _level != nullptr) {
				Vorn::AABBf box = _hitbox;
				// Only the front edge moves, so the box still covers the rat itself: facing left,
				// a hitbox from 100 to 130 becomes -28 to 130.
				if (IsFacingLeft()) {
					box.L -= JumpReach;
				} else {
					box.R += JumpReach;
				}
				bool found = false;
				_level->ForEachPlayerInBox(box, [&found](ActorBase*) {
					found = true;
					return false;
				});
				if (found) {
					SetUncancellableTransition(Content::Jump, [this]() { EndJump(); });
					_velocity.X = ByFacing(JumpSpeed);
					// The rat is raised by a pixel and loses Grounded before it gets its upward
					// speed, so the jump starts clear of the floor.
					TryMoveBy(Vorn::Vector2f(0.0f, -1.0f));
					SetState(ActorState::Grounded, false);
					_velocity.Y = (_level->IsReforged() ? ReforgedLeap : LegacyLeap);
					_liftForce = LeapLift;
					_attacking = true;
					PlaySfxAtPosition(Content::Attack, 1.0f);
				}
			}
			if (random.NextFloat() < NoiseChance * timeMult) {
				PlaySfxAtPosition(Content::Noise, 0.2f);
			}
			if (_canIdle) {
				if (_stateTime <= 0.0f) {
					Rest(random.NextFloatRange(260.0f, 320.0f));
				}
			} else if (_stateTime <= 0.0f) {
				_canIdle = true;
				_stateTime = random.NextFloatRange(60.0f, 120.0f);
			}
		}
		_stateTime -= timeMult;
		_turnCooldown -= timeMult;
	}

	void LabRat::OnUpdateHitbox()
	{
		UpdateHitbox(30, 30);
	}

	bool LabRat::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void LabRat::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_attacking ? AttackingBit : 0) | (_canAttack ? CanAttackBit : 0) | (_idling ? IdlingBit : 0) |
			(_canIdle ? CanIdleBit : 0)));
		dest.WriteValue<float>(_stateTime);
		dest.WriteValue<float>(_attackCooldown);
		dest.WriteValue<float>(_turnCooldown);
	}

	void LabRat::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		const float stateTime = src.ReadValue<float>();
		const float attackCooldown = src.ReadValue<float>();
		const float turnCooldown = src.ReadValue<float>();
		bool applied = ApplyStoredFloat(_stateTime, stateTime);
		applied = ApplyStoredFloat(_attackCooldown, attackCooldown) && applied;
		applied = ApplyStoredFloat(_turnCooldown, turnCooldown) && applied;
		// One unknown bit refuses all four flags, while the floats above are kept. The byte 0x0A
		// is a walking rat that may jump and whose next expiry starts a rest.
		if ((bits & ~(AttackingBit | CanAttackBit | IdlingBit | CanIdleBit)) == 0) {
			_attacking = (bits & AttackingBit) != 0;
			_canAttack = (bits & CanAttackBit) != 0;
			_idling = (bits & IdlingBit) != 0;
			_canIdle = (bits & CanIdleBit) != 0;
			if (_attacking) {
				// This must follow the restored values: it replaces the stored cooldown with 180
				// and clears `_canAttack` again.
				EndJump();
			}
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("lab rat");
		}
	}
}
