/*
 * Alternates between resting and running at a player. `_stateTime` counts whichever of the two is
 * going on, and `_attacking` tells which; `_turnTime` runs beside them and decides whether a
 * blocked run turns round or ends. StopAttack ends a run but leaves `_stateTime` alone, so its
 * callers set the length of the rest first.
 */
#include "Zelk2/Actors/Enemies/Demon.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 2;
		constexpr std::uint32_t Score = 100;
		constexpr float RunSpeed = 1.8f;
		constexpr float SightDistance = 300.0f;
		constexpr float TurnLock = 90.0f;
		constexpr std::uint8_t AttackingBit = 0x01;
		constexpr std::uint8_t StuckBit = 0x02;
	}

	// The 80 frames make a new demon rest before its first search for a player.
	Demon::Demon() : _stateTime(80.0f), _attacking(false), _stuck(false), _turnTime(0.0f) {}

	Demon::~Demon() = default;

	bool Demon::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetHealthByDifficulty(BaseHealth);
		SetState(ActorState::ShortTileProbe, true);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);
		_velocity.X = 0.0f;
		if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
			PlaceOnGround();
		}
		return true;
	}

	void Demon::StopAttack()
	{
		_attacking = false;
		_velocity.X = 0.0f;
		SetAnimation(Content::Idle);
		SetUncancellableTransition(Content::Stop);
	}

	void Demon::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f) {
			return;
		}
		// While a starting or stopping transition plays, neither the run nor the rest is counted
		// down; only the turn lock goes on.
		if (_transition != nullptr) {
			_turnTime -= timeMult;
			return;
		}
		if (_attacking) {
			// The end of the run is tested in the air too, but its time is counted only on the
			// ground.
			if (_stateTime <= 0.0f) {
				_stateTime = Vorn::Random().NextFloatRange(60.0f, 90.0f);
				StopAttack();
			} else if (GetState(ActorState::Grounded)) {
				if (IsWalkerStepBlocked(_stuck)) {
					// Each turn locks turning for 90 frames, so a demon between two near obstacles
					// rests instead of turning at every block. Blocked with 60 frames of the lock
					// left, it gets 90 - 60 = 30 frames of rest.
					if (_turnTime <= 0.0f) {
						SetFacingLeft(!IsFacingLeft());
						_velocity.X = ByFacing(RunSpeed);
						_stuck = true;
						_turnTime = TurnLock;
					} else {
						// Blocked again soon after a turn: it rests for what was left of the lock.
						_stateTime = TurnLock - _turnTime;
						_turnTime = 0.0f;
						StopAttack();
					}
				}
				_stateTime -= timeMult;
			}
		} else if (_stateTime > 0.0f) {
			_stateTime -= timeMult;
		} else if (Player* player = FindFirstLivingPlayer(-1.0f, SightDistance, true)) {
			_attacking = true;
			_stateTime = Vorn::Random().NextFloatRange(130.0f, 180.0f);
			// The facing must be set before the speed, because ByFacing takes its direction from
			// it.
			SetFacingLeft(_position.X > player->_position.X);
			_velocity.X = ByFacing(RunSpeed);
			SetAnimation(Content::Run);
			SetUncancellableTransition(Content::RunStart);
		}
		_turnTime -= timeMult;
	}

	void Demon::OnUpdateHitbox()
	{
		UpdateHitbox(28, 26);
	}

	bool Demon::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Demon::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_stateTime);
		dest.WriteValue<float>(_turnTime);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_attacking ? AttackingBit : 0) | (_stuck ? StuckBit : 0)));
	}

	void Demon::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float stateTime = src.ReadValue<float>();
		const float turnTime = src.ReadValue<float>();
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		bool applied = ApplyStoredFloat(_stateTime, stateTime);
		// The call stands before `&&` so that the turn time is still applied when the first float
		// was refused.
		applied = ApplyStoredFloat(_turnTime, turnTime) && applied;
		if ((bits & ~(AttackingBit | StuckBit)) == 0) {
			_attacking = (bits & AttackingBit) != 0;
			_stuck = (bits & StuckBit) != 0;
		} else {
			applied = false;
		}
		if (!applied) {
			WarnRefusedState("demon");
		}
	}
}
