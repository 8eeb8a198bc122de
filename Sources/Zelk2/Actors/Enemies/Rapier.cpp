/*
 * Runs a hovering enemy on one countdown, _attackTime, and one flag, _attacking: when the
 * countdown is spent, the flag decides between withdrawing and looking for a player to lunge at.
 * Those decisions only set _target. Each frame the anchor glides towards it, and the actor is
 * placed on a curve around the anchor. The new target, countdown and flag are set in transition
 * callbacks, so decisions wait while a transition runs.
 */
#include "Zelk2/Actors/Enemies/Rapier.h"

#include "Zelk2/Actors/Enemies/EnemyFlightRecord.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 2;
		constexpr std::uint32_t Score = 300;
		/** The frames before a new rapier's first decision. */
		constexpr float FirstDecisionMin = 200.0f;
		constexpr float FirstDecisionMax = 400.0f;
		constexpr float LungeReach = 200.0f;
		constexpr float LungeFrames = 80.0f;
		constexpr float PauseMin = 200.0f;
		constexpr float PauseMax = 260.0f;
		constexpr float NoiseMin = 300.0f;
		constexpr float NoiseMax = 600.0f;
		constexpr float NoiseChance = 0.5f;
		constexpr float SoundGain = 0.7f;
		constexpr float PhaseStep = 0.02f;
		/** The anchor's glide: a pull of 1/26 of the way, against an inertia of 1.4. */
		constexpr float GlidePull = 26.0f;
		constexpr float GlideInertia = 1.4f;
		// Must stay 1 + GlideInertia, or the glide would no longer settle at 1/26 of the remaining
		// distance.
		constexpr float GlideSum = 2.4f;
		constexpr float HoverRadius = 10.0f;
	}

	Rapier::Rapier()
		: _phase(0.0f), _attackTime(Vorn::Random().NextFloatRange(FirstDecisionMin, FirstDecisionMax)), _attacking(false), _noiseTime(0.0f)
	{
	}

	Rapier::~Rapier() = default;

	bool Rapier::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(Content::Idle);
		_home = _anchor = _target = _position;
		return true;
	}

	void Rapier::OnUpdate(float timeMult)
	{
		if (StartFrameWithoutMovement(timeMult)) {
			return;
		}

		if (_transition == nullptr) {
			if (_attackTime > 0.0f) {
				_attackTime -= timeMult;
			} else if (_attacking) {
				SetAnimation(Content::Idle);
				// Until the callback runs, _attacking stays true and the countdown stays spent;
				// the _transition test above keeps this branch from starting again.
				SetUncancellableTransition(Content::Withdraw, [this]() {
					_target = _home;
					_attackTime = Vorn::Random().NextFloatRange(PauseMin, PauseMax);
					_attacking = false;
				});
			} else if (_level != nullptr) {
				// It measures from its anchor, not from where it is drawn.
				Player* nearest = nullptr;
				float nearestSquared = 0.0f;
				for (Player* player : _level->GetPlayers()) {
					if (player == nullptr || player->_hitPoints <= 0) {
						continue;
					}
					const float dx = player->_position.X - _anchor.X;
					const float dy = player->_position.Y - _anchor.Y;
					const float squared = dx * dx + dy * dy;
					// Squares are enough for comparing, so one root is taken after the loop. Of
					// two equally near players the earlier in the list is kept.
					if (nearest == nullptr || squared < nearestSquared) {
						nearest = player;
						nearestSquared = squared;
					}
				}
				if (nearest != nullptr && std::sqrt(nearestSquared) <= LungeReach) {
					// Copied by value: the callback runs later, when the player may have moved on
					// or be gone.
					const Vorn::Vector2f at = nearest->_position;
					SetAnimation(Content::LungeWindUp);
					SetUncancellableTransition(Content::Lunge, [this, at]() {
						_target = at;
						_attackTime = LungeFrames;
						_attacking = true;
						PlaySfxAtPosition(Content::Attack, SoundGain);
					});
				}
			}
			if (_noiseTime > 0.0f) {
				_noiseTime -= timeMult;
			} else {
				// The wait is drawn anew whether or not the noise plays, so a failed chance also
				// costs 300 to 600 frames.
				_noiseTime = Vorn::Random().NextFloatRange(NoiseMin, NoiseMax);
				if (Vorn::Random().NextFloat() < NoiseChance) {
					PlaySfxAtPosition(Content::Noise, SoundGain);
				}
			}
		}

		_phase += PhaseStep * timeMult;
		// A weighted mean of the pull and the last glide. At timeMult 1, from rest and 260 pixels
		// away, the pull is 10 and the first glide 10 / 2.4, about 4.2 pixels.
		_glide.X = ((_target.X - _anchor.X) * timeMult / GlidePull + _glide.X * GlideInertia) / GlideSum;
		_glide.Y = ((_target.Y - _anchor.Y) * timeMult / GlidePull + _glide.Y * GlideInertia) / GlideSum;
		_anchor = _anchor + _glide;

		// It turns to face the way its anchor glides, once the turn has played.
		if (_transition == nullptr && _glide.X != 0.0f && (_glide.X < 0.0f) != IsFacingLeft()) {
			const bool left = (_glide.X < 0.0f);
			SetUncancellableTransition(Content::Turn, [this, left]() { SetFacingLeft(left); });
		}

		Tiles::TileCollisionParams params;
		// The doubled angle on Y makes the figure of eight: phase 0 gives (10, 0), a quarter turn
		// gives (0, 0). The offset is not added to the anchor, so it cannot build up.
		TryMoveTo(_anchor + Vorn::Vector2f(HoverRadius * std::cos(_phase), HoverRadius * std::sin(2.0f * _phase)), 0x02, params);
	}

	bool Rapier::OnPerish(ActorBase* collider)
	{
		CreateParticleDebrisOnPerish(ParticleDebrisEffect::Dissolve, Vorn::Vector2f(0.0f, 0.0f));
		PlaySfxAtPosition(Content::Die, 1.0f);
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Rapier::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		// The order in the braces must match the one in OnDeserialize.
		WriteFlightRecord(dest, {_anchor, _target, _glide, _phase, _attackTime, _attacking});
	}

	void Rapier::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const bool applied = ReadFlightRecord(src, {_anchor, _target, _glide, _phase, _attackTime, _attacking}, &IsValidCoordinate);
		// The wind-up animation without the flag means the lunge's callback had not run yet. Back
		// in Idle, the next spent countdown decides afresh. The test needs the restored flag, so
		// it follows the record.
		if (!_attacking && _animation != nullptr && _animation->State == std::uint32_t(Content::LungeWindUp)) {
			SetAnimation(Content::Idle);
		}
		if (!applied) {
			WarnRefusedState("rapier");
		}
	}
}
