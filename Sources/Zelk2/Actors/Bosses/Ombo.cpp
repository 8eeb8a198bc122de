/*
 * Runs a boss that jumps, lands and then picks its next move by a random draw. The fight is a
 * loop: Jump leads through Rising and Falling to a landing, whose follow-up calls ChooseAttack for
 * a sneeze, a tornado or another jump. OnUpdate advances the states that depend on movement or
 * time, while follow-ups of uncancellable transitions carry the others, with the state held at
 * Busy. Defeat replaces the loop with a fade, and the actor dies when that ends. The sneezed
 * fireball is an actor of its own.
 */
#include "Zelk2/Actors/Bosses/Ombo.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Primitives/Colorf.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint8_t EasyDifficulty = 1;
		constexpr std::uint8_t HardDifficulty = 3;
		/** Below this draw a jump goes left, above the other one right, whatever the players do. */
		constexpr float RandomLeftBelow = 0.1f;
		constexpr float RandomRightAbove = 0.9f;
		constexpr float JumpSpeedX = 1.3f;
		constexpr float JumpSpeedY = -5.5f;
		constexpr float JumpLift = -0.8f;
		constexpr float RisingFrames = 26.0f;
		/** After a landing: a sneeze below the first draw, a tornado below the second, else a jump. */
		constexpr float SneezeBelow = 0.35f;
		constexpr float TornadoBelow = 0.65f;
		/** The sneezed fireball leaves from beside the nose, from the position before truncation. */
		constexpr float SneezeOffsetX = 16.0f;
		constexpr float SneezeOffsetY = -5.0f;
		constexpr std::int32_t SneezeLayerBelow = 2;
		/** Defeated, it floats up at this speed. */
		constexpr float FloatSpeed = -2.0f;
	}

	Ombo::Ombo() : _state(std::int32_t(State::BeforeFight)), _stateTime(0.0f), _tornadoCooldown(FirstTornadoCooldown), _endTextId(0) {}

	Ombo::~Ombo()
	{
		// A boss removed in the middle of a tornado has not reached the follow-up that normally
		// stops the sound.
		StopTornadoSound();
	}

	bool Ombo::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::ShortTileProbe, true);
		_scoreValue = Score;
		_endTextId = (details.EventParams != nullptr ? details.EventParams[1] : 0);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		return true;
	}

	bool Ombo::OnActivatedBoss()
	{
		SetHealthByDifficulty(BaseHealth);
		Jump();
		return true;
	}

	void Ombo::OnUpdateHitbox()
	{
		UpdateHitbox(20, 24);
	}

	void Ombo::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		if (_state == std::int32_t(State::Tornado)) {
			// Cuts the tornado short by leaving at most one frame on its timer; OnUpdate then ends
			// it in the usual way. The minimum keeps a timer that is already lower.
			_stateTime = std::min(_stateTime, 1.0f);
		}
	}

	void Ombo::StopTornadoSound()
	{
		if (_tornadoSound != nullptr) {
			_tornadoSound->stop();
			_tornadoSound = nullptr;
		}
	}

	void Ombo::Jump()
	{
		const float r = Vorn::Random().NextFloat();
		// One jump in ten goes left and one in ten right by chance; the other eight go towards the
		// nearest living player.
		if (r < RandomLeftBelow) {
			SetFacingLeft(true);
			_velocity.X = -JumpSpeedX;
		} else if (r > RandomRightAbove) {
			SetFacingLeft(false);
			_velocity.X = JumpSpeedX;
		} else {
			const Player* player = FindNearestLivingPlayer(_level, _position);
			if (player == nullptr) {
				// Nobody to jump at: it stays where it is, busy.
				return;
			}
			SetFacingLeft(player->_position.X < _position.X);
			_velocity.X = (_position.X > player->_position.X ? -JumpSpeedX : JumpSpeedX);
		}
		_state = std::int32_t(State::Rising);
		_stateTime = RisingFrames;
		_velocity.Y = JumpSpeedY;
		_liftForce = JumpLift;
		PlaySfxAtPosition(Content::JumpSound, 1.0f);
		SetUncancellableTransition(Content::JumpStart);
		SetAnimation(Content::Rising);
	}

	void Ombo::ChooseAttack()
	{
		const float r = Vorn::Random().NextFloat();
		// A draw of 0.2 sneezes and 0.8 jumps. A draw of 0.5 starts a tornado, but while the
		// cooldown runs it falls through to a jump, which raises the share of jumps from 35 to 65
		// percent.
		if (r < SneezeBelow) {
			PlaySfxAtPosition(Content::SneezeSound, 1.0f);
			SetUncancellableTransition(Content::Sneeze, [this] { SpawnFireball(); });
			return;
		}
		if (r < TornadoBelow && _tornadoCooldown <= 0.0f) {
			const Player* player = FindNearestLivingPlayer(_level, _position);
			if (player == nullptr) {
				return;
			}
			// The tornado flies free of gravity; the follow-up of TornadoEnd turns both flags on
			// again.
			SetState(ActorState::Gravity | ActorState::ShortTileProbe, false);
			_state = std::int32_t(State::Tornado);
			_stateTime = TornadoFrames;
			_tornadoSound = PlaySfxAtPosition(Content::TornadoSound, 1.0f);
			// Taken now and captured by value, so the tornado heads for where the player stood at
			// this moment, and no player pointer has to outlive the start animation.
			const Vorn::Vector2f distance = player->_position - _position;
			SetUncancellableTransition(Content::TornadoStart, [this, distance] {
				// It flies at where the player stood in the time the tornado has left; a start that took
				// the whole of that time leaves none, and the tornado ends as it begins.
				_velocity = (_stateTime > 0.0f ? distance * (1.0f / _stateTime) : Vorn::Vector2f());
				_pushForce.Y = 0.0f;
				_liftForce = 0.0f;
				SetAnimation(Content::Tornado);
			});
			return;
		}
		Jump();
	}

	void Ombo::SpawnFireball()
	{
		if (_level != nullptr) {
			const bool left = IsFacingLeft();
			// Byte 0 carries the direction, non-zero for left; the fireball's OnActivated reads
			// it.
			const std::uint8_t params[EventParameterSize] = {std::uint8_t(left ? 1 : 0)};
			auto fireball = std::make_shared<Fireball>();
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(WholePixels(_position.X + (left ? -SneezeOffsetX : SneezeOffsetX)), WholePixels(_position.Y + SneezeOffsetY),
				std::int32_t(_renderer.GetLayer()) - SneezeLayerBelow);
			details.EventParams = params;
			fireball->Initialize(details);
			_level->AddActor(fireball);
		}
		// Kept outside the level test: this follow-up is what brings the boss back to jumping.
		SetUncancellableTransition(Content::SneezeEnd, [this] { Jump(); });
	}

	void Ombo::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_tornadoCooldown > 0.0f) {
			_tornadoCooldown -= timeMult;
		}
		if (_level != nullptr) {
			const Vorn::Recti limit = _level->GetCameraLimitX();
			const float left = float(limit.X);
			const float right = float(limit.X) + float(limit.W);
			if (_position.X < left) {
				_position.X = left;
			} else if (_position.X > right) {
				_position.X = right;
			}
		}
		// Freezing pauses the state machine and its timer, but the tornado cooldown and the camera
		// limits above still apply.
		if (_freezeFrames > 0.0f) {
			return;
		}

		switch (State(_state)) {
			case State::Rising:
				// Upward speed is negative, so this is the top of the jump.
				if (_velocity.Y >= 0.0f) {
					_state = std::int32_t(State::Falling);
					SetAnimation(Content::Falling);
				}
				break;
			case State::Falling:
				if (GetState(ActorState::Grounded)) {
					_velocity = Vorn::Vector2f();
					// Busy keeps this branch from starting the landing again on the next update,
					// while the boss is still on the ground.
					_state = std::int32_t(State::Busy);
					SetUncancellableTransition(Content::Landing, [this] { ChooseAttack(); });
				}
				break;
			case State::Tornado:
				if (_stateTime <= 0.0f) {
					Vorn::RandomGenerator& random = Vorn::Random();
					const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : 2);
					_tornadoCooldown = (difficulty == EasyDifficulty ? random.NextFloatRange(600.0f, 1200.0f)
						: difficulty == HardDifficulty				 ? random.NextFloatRange(60.0f, 480.0f)
																	 : random.NextFloatRange(300.0f, 600.0f));
					_state = std::int32_t(State::Busy);
					SetUncancellableTransition(Content::TornadoEnd, [this] {
						SetState(ActorState::Gravity | ActorState::ShortTileProbe, true);
						// From here the tornado shares the jump's path: falling, landing, next
						// choice.
						_state = std::int32_t(State::Falling);
						StopTornadoSound();
						SetAnimation(Content::TornadoFall);
					});
				}
				break;
			case State::Fading: {
				const float duration = _renderer._duration;
				// The fourth power keeps the boss nearly solid until late: halfway through, alpha
				// is still about 0.94, and at nine tenths about 0.34. A duration of zero counts as
				// the start, which avoids a division by zero.
				const float t = (duration > 0.0f ? _renderer._time / duration : 0.0f);
				const float alpha = std::clamp(1.0f - t * t * t * t, 0.0f, 1.0f);
				_renderer.SetColor(Vorn::Colorf(1.0f, 1.0f, 1.0f, alpha));
				break;
			}
			default:
				break;
		}
		_stateTime -= timeMult;
	}

	bool Ombo::OnPerish(ActorBase* collider)
	{
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		// Runs the follow-up of the pending transition, so it has to come before the flags, speed
		// and state of the defeat are set below.
		ForceCancelTransition();
		// The follow-up just run may have begun a transition of its own (a sneeze, a tornado): dropped,
		// or its own follow-up would set the speed and state of a fight that is over.
		DiscardTransition();
		CreateParticleDebris(Vorn::Vector2f());
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		ShowEndText(_endTextId);

		SetState(ActorState::ShortTileProbe | ActorState::Gravity | ActorState::ActorCollisions | ActorState::TileCollisions, false);
		_liftForce = 0.0f;
		_velocity = Vorn::Vector2f(0.0f, FloatSpeed);
		_pushForce = Vorn::Vector2f();
		// A frozen boss would hold up the fade, since OnUpdate returns early while frozen; at most
		// one frame of it is kept.
		_freezeFrames = std::min(_freezeFrames, 1.0f);
		_state = std::int32_t(State::Fading);
		// The collider may be gone when the fading ends: it is held weakly.
		std::weak_ptr<ActorBase> scorer = (collider != nullptr ? collider->weak_from_this() : std::weak_ptr<ActorBase>());
		SetUncancellableTransition(Content::Defeated, [this, scorer] {
			if (_scoreValue != 0) {
				const std::shared_ptr<ActorBase> still = scorer.lock();
				AddScoreToCollider(still.get());
			}
			ActorBase::OnPerish(nullptr);
		});
		// The boss has not died yet: ActorBase::OnPerish runs in the follow-up above, once the
		// defeat animation is over.
		return false;
	}

	namespace
	{
		// A constant at namespace scope, because the projectile holds a reference to it.
		// BurstsOnTiles is left at false, so walls do not end the fireball.
		constexpr BossProjectile::Kind FireballKind{
			.PerishExplosion = Ombo::Fireball::PerishExplosion, .Size = 18, .BurstsOnPlayers = true, .Light = {0.85f, 0.4f, 30.0f}};
	}

	Ombo::Fireball::Fireball() : BossProjectile(FireballKind), _timeLeft(Lifetime) {}

	bool Ombo::Fireball::OnActivated(const ActorActivationDetails& details)
	{
		StartFlight(details.EventParams != nullptr && details.EventParams[0] != 0, Vorn::Vector2f(Speed, 0.0f));
		_timeLeft = Lifetime;
		_isWeaponTarget = false;
		RequestMetadata(Ombo::Content::MetadataPaths[0]);
		SetAnimation(Ombo::Content::FireballFlight);
		return true;
	}

	void Ombo::Fireball::OnUpdate(float timeMult)
	{
		// Moved directly, without the enemy's own update. What ends the flight is a player or the
		// timer below.
		MoveBy(_velocity * timeMult);
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
		} else {
			_timeLeft -= timeMult;
		}
	}
}
