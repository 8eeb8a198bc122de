/*
 * Runs a ground boss whose fight is a loop: walk at the nearest living player, close in briefly,
 * play the attack, throw a mace and wait for it to come back. OnUpdate times the waiting states,
 * and the callbacks of the transitions carry the fight from one to the next. The mace is an actor
 * of its own that the boss and the level both hold; _mace being set is what tells the boss there
 * is one to catch or give up. EndAttack closes the loop, reached from a touch or from a timeout.
 * Defeat leaves a shell built from the boss's last motion.
 */
#include "Zelk2/Actors/Bosses/TurtleBoss.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Enemies/TurtleShell.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <climits>
#include <cmath>
#include <cstring>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint32_t Score = 5000;
		constexpr std::int32_t BaseHealth = 100;
		constexpr float WalkSpeed = 1.6f;
		// At WalkSpeed this is a last approach of about 25 pixels (16 × 1.6) before the attack
		// starts.
		constexpr float ClosingInFrames = 16.0f;
		/** After the throw it waits this long before it can catch the mace. */
		constexpr float CatchDelay = 10.0f;
		constexpr float ShellSpeedFactor = 1.1f;
		constexpr float UnderwaterShellPush = -0.65f;
		constexpr float ReforgedShellPush = -1.1f;
		constexpr float LegacyShellPush = -0.98f;
		constexpr float MaceGain = 0.7f;
		/** On the way back the mace eases its velocity by this much of the difference each frame. */
		constexpr float ReturnEasing = 0.04f;
		constexpr float SoundDepth = 0.8f;
	}

	TurtleBoss::TurtleBoss() : _fightState(BeforeFight), _stateTime(0.0f), _endTextId(0), _originPos(), _maceTime(0.0f) {}

	TurtleBoss::~TurtleBoss()
	{
		if (_mace != nullptr) {
			// Its perishing without a collider, without reaching into a level that may be going.
			_mace->_hitPoints = 0;
			// ThrowMace gave the level its own pointer to the mace, so releasing this one would
			// not end it; the Destroyed flag does.
			_mace->SetState(ActorState::Destroyed | ActorState::BoxOnlyCollisions, true);
			_mace.reset();
		}
	}

	bool TurtleBoss::OnActivated(const ActorActivationDetails& details)
	{
		_scoreValue = Score;
		// Parameters, when given, must hold at least two bytes; without them the end text is
		// number 0.
		_endTextId = (details.EventParams != nullptr ? details.EventParams[1] : 0);
		_originPos = _position;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		SetFacingLeft(true);
		return true;
	}

	bool TurtleBoss::OnActivatedBoss()
	{
		SetHealthByDifficulty(BaseHealth);
		SetPosition(_originPos);
		// A random draw of 0.5 gives 140 frames of walking before it closes in.
		WalkTowardPlayer(Walking, Vorn::Random().NextFloat() * 40.0f + 120.0f);
		return true;
	}

	void TurtleBoss::WalkTowardPlayer(std::int32_t newState, float time)
	{
		Player* player = FindNearestLivingPlayer(_level, _position);
		// Without a living player the state, timer and velocity all stay as they were. In Walking
		// the timer is then still spent, so OnUpdate simply asks again on the next frame.
		if (player == nullptr) {
			return;
		}
		_fightState = newState;
		_stateTime = time;
		// The facing has to be set first, because ByFacing takes the sign of the speed from it.
		SetFacingLeft(_position.X > player->_position.X);
		_velocity.X = ByFacing(WalkSpeed);
		SetAnimation(Content::Walk);
	}

	void TurtleBoss::ThrowMace()
	{
		if (_level != nullptr) {
			std::shared_ptr<Mace> mace = std::make_shared<Mace>();
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + 2);
			mace->Initialize(details);
			// An older mace is only let go.
			_mace = mace;
			// The member took its copy first, since this move empties the local pointer.
			_level->AddActor(std::move(mace));
		}
		// The mace is already flying while the throw plays out. The state stays Busy until then,
		// so both the catch delay and the 480-frame limit start at the end of the animation, not
		// at the launch.
		SetUncancellableTransition(Content::Throw, [this]() {
			_fightState = WaitingForMace;
			_stateTime = CatchDelay;
			_maceTime = MaceWaitFrames;
		});
	}

	void TurtleBoss::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// Frozen, the boss's timers stand still, the wait for the mace included; the mace, a
		// separate actor, flies on.
		if (_freezeFrames > 0.0f) {
			return;
		}

		// The step tested is the speed itself, not a walker's four steps ahead: the boss walks up closer to an edge.
		switch (_fightState) {
			case Walking:
				if (_stateTime <= 0.0f) {
					WalkTowardPlayer(ClosingIn, ClosingInFrames);
				} else if (!CanMoveToPosition(_velocity.X)) {
					// Facing and velocity are turned together, so the boss never walks backwards.
					SetFacingLeft(!IsFacingLeft());
					_velocity.X = -_velocity.X;
				}
				break;
			case ClosingIn:
				if (_stateTime <= 0.0f) {
					_velocity.X = 0.0f;
					PlaySfxAtPosition(Content::AttackStartSound, 1.0f);
					// Busy keeps the switch below idle through both the wind-up and the throw;
					// otherwise the spent timer would start the attack again on each frame.
					_fightState = Busy;
					SetAnimation(Content::Idle);
					SetUncancellableTransition(Content::AttackStart, [this]() { ThrowMace(); });
				} else if (!CanMoveToPosition(_velocity.X)) {
					// At an edge it waits for its time to run out.
					_velocity.X = 0.0f;
					SetAnimation(Content::Idle);
				}
				break;
			case WaitingForMace:
				_maceTime -= timeMult;
				// The null test matters after EndAttack: the state is still WaitingForMace and the
				// time may be spent, but there is no mace left to end.
				if (_maceTime <= 0.0f && _mace != nullptr) {
					EndAttack(false);
				}
				break;
			default:
				break;
		}

		_stateTime -= timeMult;
	}

	bool TurtleBoss::OnHandleCollision(ActorBase* other)
	{
		// The mace starts at the boss's own position, so without the catch delay it would be
		// caught as it leaves. Comparing pointers lets only the mace now held count; one left over
		// from an earlier throw is treated like any other actor.
		if (_fightState == WaitingForMace && _stateTime <= 0.0f && other != nullptr && _mace != nullptr && other->As<Mace>() == _mace.get()) {
			EndAttack(true);
			return true;
		}
		return EnemyBase::OnHandleCollision(other);
	}

	void TurtleBoss::EndAttack(bool caught)
	{
		// Both callers have checked that a mace is held. Moving it out first means that whatever
		// Perish sets off already finds _mace empty, while this local keeps the object alive until
		// the function ends.
		const std::shared_ptr<Mace> mace = std::move(_mace);
		mace->Perish(nullptr);
		if (caught) {
			PlaySfxAtPosition(Content::AttackEndSound, 1.0f);
		}
		// The state stays "waiting" while this plays: no mace is held, so nothing is caught again.
		SetUncancellableTransition(Content::AttackEnd, [this]() { WalkTowardPlayer(Walking, Vorn::Random().NextFloat() * 80.0f + 80.0f); });
	}

	std::array<std::uint8_t, EventParameterSize> TurtleBoss::ShellParameters() const
	{
		float push;
		// Y grows downwards, so a larger Y than the water level is under water and the negative
		// pushes point up.
		if (_level != nullptr && _position.Y > _level->GetWaterLevel()) {
			push = UnderwaterShellPush;
		} else {
			push = (_level != nullptr && _level->IsReforged() ? ReforgedShellPush : LegacyShellPush);
		}
		// A boss walking left at 1.6 gives -1.76, so the shell slides on the way its owner was
		// going; a standing boss gives 0.
		const float speed = ShellSpeedFactor * _velocity.X;
		std::array<std::uint8_t, EventParameterSize> params = {};
		// The floats go in as raw bytes, speed at 0 to 3 and push at 4 to 7, with the look behind
		// them at 8. The shell reads them by position, so the layout must stay the same on both
		// sides.
		std::memcpy(params.data(), &speed, sizeof(speed));
		std::memcpy(params.data() + 4, &push, sizeof(push));
		params[8] = Content::ShellTheme;
		return params;
	}

	bool TurtleBoss::OnPerish(ActorBase* collider)
	{
		const std::int32_t x = WholePixels(_position.X);
		const std::int32_t y = WholePixels(_position.Y);
		const std::int32_t layer = std::int32_t(_renderer.GetLayer());
		if (_level != nullptr) {
			const std::array<std::uint8_t, EventParameterSize> params = ShellParameters();
			std::shared_ptr<Enemies::TurtleShell> shell = std::make_shared<Enemies::TurtleShell>();
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(x, y, layer);
			// This points into the local array above, which therefore has to outlive the
			// Initialize call.
			details.EventParams = params.data();
			shell->Initialize(details);
			_level->AddActor(std::move(shell));
		}
		Explosion::CreateDefault(_level, Vorn::Vector3i(x, y, layer - 2), 7);
		CreateParticleDebris(Vorn::Vector2f());
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
			_level->ShowLevelText(_level->GetLevelText(_endTextId, -1, 0));
		}
		return EnemyBase::OnPerish(collider);
	}

	TurtleBoss::Mace::Mace() : _originPos(), _isReturning(false), _outTime(0.0f), _returnSpeed() {}

	TurtleBoss::Mace::~Mace()
	{
		if (_sound != nullptr) {
			_sound->stop();
			_sound.reset();
		}
	}

	bool TurtleBoss::Mace::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_isWeaponTarget = false;
		_hitPoints = INT_MAX;
		// With gravity and tile tests off, only the MoveBy in OnUpdate carries it, straight
		// through walls.
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::Invulnerable, true);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::MaceFlight);
		_originPos = _position;
		if (Player* player = FindNearestLivingPlayer(_level, _position)) {
			SetFacingLeft(player->_position.X < _originPos.X);
			// Set only when there is a target. Otherwise the first update goes straight to the
			// return, with a return speed of zero because the mace is still at its origin.
			_outTime = OutFrames;
			Vorn::Vector2f d = player->_position - _originPos;
			const float length = std::sqrt(d.X * d.X + d.Y * d.Y);
			// The flight time is fixed, so distance sets the speed: a player 300 away gives 10 per
			// frame, while one 1000 away is cut to 500 and gives about 16.7.
			if (length > MaxReach) {
				d = d * (MaxReach / length);
			}
			_velocity = d * (1.0f / OutFrames);
		}
		_sound = PlaySfxAtPositionEx(Content::MaceSound, SfxLoop, MaceGain, 1.0f);
		return true;
	}

	void TurtleBoss::Mace::OnUpdate(float timeMult)
	{
		MoveBy(_velocity * timeMult);
		// Also while it hangs still: the boss, standing still too, must still meet it to catch it.
		if (!GetState(ActorState::NoTreeProxy)) {
			SetState(ActorState::Moved, true);
		}
		if (_sound != nullptr) {
			_sound->setPosition(Vorn::Vector3f(_position.X, _position.Y, SoundDepth));
		}
		if (_isReturning) {
			// The outward velocity is bent round gradually: at 10 out and -10 wanted, the
			// difference is -20 and the first step leaves 9.2, so the mace drifts on outwards
			// before it turns. Easing ends once the difference is no longer than 1. Nothing stops
			// the mace at the throw point; it flies on until the boss ends it.
			const Vorn::Vector2f dv = _returnSpeed - _velocity;
			if (dv.X * dv.X + dv.Y * dv.Y > 1.0f) {
				_velocity = _velocity + dv * ReturnEasing;
			}
		} else if (_outTime > 0.0f) {
			_outTime -= timeMult;
		} else {
			_isReturning = true;
			// Worked out once, at the turn: 300 to the right of the origin gives -10 per frame.
			_returnSpeed = Vorn::Vector2f((_originPos.X - _position.X) / OutFrames, (_originPos.Y - _position.Y) / OutFrames);
		}
	}

	void TurtleBoss::Mace::OnUpdateHitbox()
	{
		UpdateHitbox(18, 18);
	}
}
