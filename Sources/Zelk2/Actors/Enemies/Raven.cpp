/*
 * Runs a flying enemy that alternates between resting at home and diving, switched by _attackTime
 * and _attacking. Decisions take effect in the same frame by setting _target; the only transition
 * is the turn, and while it plays the countdown stands still but the flight goes on. The anchor
 * flies straight at the target with an eased speed, and the bob is added only to the position
 * handed to TryMoveTo.
 */
#include "Zelk2/Actors/Enemies/Raven.h"

#include "Zelk2/Actors/Enemies/EnemyFlightRecord.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 2;
		constexpr std::uint32_t Score = 300;
		constexpr float SightDistance = 300.0f;
		constexpr float DiveFrames = 80.0f;
		constexpr float RestFrames = 120.0f;
		/** The dive ends this far above the player, and never lower than this far above the water surface. */
		constexpr float AboveTheTarget = 30.0f;
		constexpr float AboveTheWater = 12.0f + 8.0f;
		constexpr float SoundGain = 0.7f;
		constexpr float PitchMin = 1.4f;
		constexpr float PitchMax = 1.8f;
		constexpr float PhaseStep = 0.04f;
		/** The anchor stops gliding this close to its target. */
		constexpr float Arrived = 5.0f;
		constexpr float DiveSpeed = 4.0f;
		constexpr float CruiseSpeed = 2.0f;
		constexpr float SpeedKeep = 0.9f;
		constexpr float BobHeight = 6.0f;
	}

	Raven::Raven() : _phase(0.0f), _attackTime(0.0f), _attacking(false) {}

	Raven::~Raven() = default;

	bool Raven::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::TileCollisions, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);
		// With all three equal the raven starts as arrived, and stays at home until a dive moves
		// the target.
		_home = _anchor = _target = _position;
		return true;
	}

	void Raven::OnUpdate(float timeMult)
	{
		if (StartFrameWithoutMovement(timeMult)) {
			return;
		}

		if (_transition == nullptr) {
			if (_attackTime > 0.0f) {
				_attackTime -= timeMult;
			} else if (_attacking) {
				SetAnimation(Content::Idle);
				_attacking = false;
				_target = _home;
				// The rest is counted from the start of the flight home, not from the arrival.
				_attackTime = RestFrames;
			} else if (_level != nullptr) {
				Player* nearest = nullptr;
				// Starting from the sight limit makes one comparison do both jobs: a player at
				// exactly 300 pixels is not seen, and a nearer one replaces the last.
				float nearestDistance = SightDistance;
				for (Player* player : _level->GetPlayers()) {
					if (player == nullptr || player->_hitPoints <= 0) {
						continue;
					}
					const float dx = player->_position.X - _anchor.X;
					const float dy = player->_position.Y - _anchor.Y;
					const float d = std::sqrt(dx * dx + dy * dy);
					if (d < nearestDistance) {
						nearest = player;
						nearestDistance = d;
					}
				}
				if (nearest != nullptr) {
					SetAnimation(Content::Dive);
					_attackTime = DiveFrames;
					_attacking = true;
					const float lowest = _level->GetWaterLevel() - AboveTheWater;
					// Y grows downwards, so the smaller value is the higher point. With the water
					// at 500, a player at 600 gives min(480, 600) - 30 = 450, and one at 400 gives
					// 370.
					_target = Vorn::Vector2f(nearest->_position.X, std::min(lowest, nearest->_position.Y) - AboveTheTarget);
					PlaySfxAtPositionEx(Content::Attack, 0, SoundGain, Vorn::Random().NextFloatRange(PitchMin, PitchMax));
				}
			}
		}

		_phase += PhaseStep * timeMult;
		const Vorn::Vector2f toTarget = _target - _anchor;
		const float d = std::sqrt(toTarget.X * toTarget.X + toTarget.Y * toTarget.Y);
		// Besides ending the flight, this keeps d away from zero for the divisions below. _glide
		// is left as it is on arrival, so the next flight starts from that speed.
		if (d > Arrived) {
			const float targetSpeed = (_attacking ? DiveSpeed : CruiseSpeed);
			// The power makes the easing independent of the frame rate: two frames of timeMult 0.5
			// ease as much as one of 1, which is a tenth of the gap.
			const float ease = 1.0f - std::pow(SpeedKeep, timeMult);
			// Both axes ease towards a positive speed; the sign comes from toTarget / d. A dive
			// begun at 2 reaches 2.2 after one frame at timeMult 1.
			_glide.X += (targetSpeed - _glide.X) * ease;
			_glide.Y += (targetSpeed - _glide.Y) * ease;
			const float moveX = toTarget.X / d * _glide.X * timeMult;
			_anchor.X += moveX;
			_anchor.Y += toTarget.Y / d * _glide.Y * timeMult;
			// It turns to face the way it flies, once the turn has played.
			if (_transition == nullptr && moveX != 0.0f && (moveX < 0.0f) != IsFacingLeft()) {
				const bool left = (moveX < 0.0f);
				SetUncancellableTransition(Content::Turn, [this, left]() { SetFacingLeft(left); });
			}
		}

		Tiles::TileCollisionParams params;
		// A full bob takes about 157 frames. The sight test measures from the anchor, so bobbing
		// does not affect it.
		TryMoveTo(Vorn::Vector2f(_anchor.X, _anchor.Y + BobHeight * std::sin(_phase)), 0x02, params);
	}

	bool Raven::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void Raven::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		WriteFlightRecord(dest, {_anchor, _target, _glide, _phase, _attackTime, _attacking});
	}

	void Raven::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		// A dive sets its animation, countdown and flag in one frame, so there is no half-begun
		// attack to undo here.
		const bool applied = ReadFlightRecord(src, {_anchor, _target, _glide, _phase, _attackTime, _attacking}, &IsValidCoordinate);
		if (!applied) {
			WarnRefusedState("raven");
		}
	}
}
