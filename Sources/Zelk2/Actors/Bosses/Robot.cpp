/*
 * Runs the robot's fight as a state machine driven from OnUpdate. Timed states count _stateTime
 * down and then choose what follows; in between, uncancellable transitions play with the state set
 * to Busy, and their callbacks set the next state. The cycle goes from the drop to walking, then
 * to a burst of shots, a short pause and walking again. FireShot and its callback call each other
 * until _shotsLeft runs out, checking for SwitchedOff before each further shot.
 */
#include "Zelk2/Actors/Bosses/Robot.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Resources/Metadata.h"

#include <climits>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::uint32_t Score = 2000;
		/** It enters the fight this far above where it was placed. */
		constexpr float HomeHeight = 300.0f;
		/** Its fall is held back by this much of the level's gravity (0.3 Reforged, 0.24 Legacy). */
		constexpr float ReforgedDropLift = 0.27f;
		constexpr float LegacyDropLift = 0.21f;
		constexpr float RunSpeed = 3.0f;
		constexpr float ShotSpeed = 8.0f;
		/** Shots leave from this far above its feet. */
		constexpr std::int32_t ShotHeight = 32;
		constexpr std::uint32_t MaxBurst = 3;
		constexpr std::uint32_t MaxScrapPerHit = 3;
		constexpr std::int32_t ScrapOnDeath = 8;
		constexpr BossProjectile::Kind ShotKind{.PerishExplosion = 4, .Size = 8, .BurstsOnTiles = true, .Light = {0.1f, 0.8f, 22.0f}};
	}

	Robot::Robot() : _fightState(SwitchedOff), _stateTime(0.0f), _shotsLeft(0), _homePos() {}

	Robot::~Robot() = default;

	bool Robot::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_scoreValue = Score;
		// Y grows downwards, so subtracting goes up: placed at Y 1000, it enters at Y 700.
		_homePos = Vorn::Vector2f(_position.X, _position.Y - HomeHeight);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Idle);
		SetFacingLeft(true);
		// Unseen until its remote switches it on; it still falls and collides like any enemy.
		_renderer.SetVisitEnabled(false);
		return true;
	}

	bool Robot::IsCreatedByEvent()
	{
		// Its event tile makes it, yet it answers false, which keeps it out of the level's saved
		// states.
		return false;
	}

	void Robot::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// While it is frozen neither the state nor _stateTime changes, so a walk goes on
		// afterwards with the frames it had left.
		if (_freezeFrames > 0.0f) {
			return;
		}

		switch (_fightState) {
			case DroppingIn:
				if (GetState(ActorState::Grounded)) {
					_velocity.Y = 0.0f;
					// Busy keeps the next update from finding it grounded in DroppingIn again and
					// starting the landing a second time. The walk after the landing lasts 20 to
					// 40 frames.
					_fightState = Busy;
					SetUncancellableTransition(Content::Landing, [this]() { RunTowardPlayer(Walking, Vorn::Random().NextFloat() * 20.0f + 20.0f); });
				} else {
					const bool reforged = (_level != nullptr && _level->IsReforged());
					// What remains of gravity is 0.03 a frame in both modes: 0.3 - 0.27 when
					// Reforged, 0.24 - 0.21 in Legacy. Without a level the Legacy value applies.
					_velocity.Y -= (reforged ? ReforgedDropLift : LegacyDropLift) * timeMult;
				}
				break;
			case Walking:
				if (_stateTime <= 0.0f) {
					const float time = Vorn::Random().NextFloatRange(10.0f, 30.0f);
					// About two times in three it draws another plain walk. Otherwise it walks for
					// the drawn time once more, 10 to 30 frames, and only then stops to attack.
					RunTowardPlayer(Vorn::Random().NextFloat() < 0.65f ? Walking : WalkingToAttack, time);
				}
				break;
			case WalkingToAttack:
				if (_stateTime <= 0.0f) {
					_velocity.X = 0.0f;
					_fightState = Busy;
					PlaySfxAtPosition(Content::AttackStartSound, 1.0f);
					SetAnimation(Content::Idle);
					SetUncancellableTransition(Content::AttackStart, [this]() {
						// The upper bound is exclusive, so Next(1, 4) gives a burst of 1 to 3
						// shots. The count must be set before FireShot, which takes one off it.
						_shotsLeft = std::int32_t(Vorn::Random().Next(1, MaxBurst + 1));
						if (_fightState != SwitchedOff) {
							FireShot();
						}
					});
				}
				break;
			case AfterAttack:
				if (_stateTime <= 0.0f) {
					RunTowardPlayer(Walking, Vorn::Random().NextFloatRange(10.0f, 30.0f));
				}
				break;
			default:
				break;
		}

		// Counted after the switch, so a time set there loses its first frame in the same update:
		// 20 becomes 19 at once and is found run out 20 updates later. It also keeps falling while
		// Busy.
		_stateTime -= timeMult;
	}

	void Robot::RunTowardPlayer(std::int32_t newState, float time)
	{
		Player* player = FindNearestLivingPlayer(_level, _position);
		// Without a living player the state and time stay as they are, so a walk that has run out
		// asks again on the next update.
		if (player == nullptr) {
			return;
		}
		_fightState = newState;
		_stateTime = time;
		SetFacingLeft(_position.X > player->_position.X);
		// With a full pace of 3 this gives 1.8 to 2.7 pixels a frame.
		const float pace = Vorn::Random().NextFloatRange(0.6f, 0.9f);
		_velocity.X = ByFacing(RunSpeed * pace);
		PlaySfxAtPosition(Content::RunSound, 1.0f);
		SetAnimation(Content::Run);
		// The slower walk plays its steps more slowly.
		if (_animation != nullptr && _animation->State == std::uint32_t(Content::Run)) {
			// At a pace of 0.6 each picture stays for 1 / 0.6, about 1.67 times its normal
			// duration.
			_renderer._duration = _animation->FrameDuration / pace;
		}
	}

	// With _shotsLeft at 2, the first call leaves 1 and its callback fires again; the second
	// leaves 0, so its callback plays the closing animation and then sets AfterAttack for 10
	// frames.
	void Robot::FireShot()
	{
		if (_level != nullptr) {
			const std::uint8_t params[EventParameterSize] = {std::uint8_t(IsFacingLeft() ? 1 : 0)};
			std::shared_ptr<Shot> shot = std::make_shared<Shot>();
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y) - ShotHeight, std::int32_t(_renderer.GetLayer()) + 2);
			details.EventParams = params;
			shot->Initialize(details);
			_level->AddActor(std::move(shot));
		}
		// Counted even when there is no level to put a shot in, so the burst still comes to its
		// end.
		_shotsLeft--;
		PlaySfxAtPosition(Content::AttackSound, 1.0f);
		SetUncancellableTransition(Content::Attack, [this]() {
			if (_shotsLeft > 0) {
				PlaySfxAtPosition(Content::AttackShutterSound, 1.0f);
				// Switched off meanwhile, the burst stops after the shot it was firing.
				if (_fightState != SwitchedOff) {
					FireShot();
				}
			} else if (_fightState != SwitchedOff) {
				PlaySfxAtPosition(Content::AttackEndSound, 1.0f);
				SetUncancellableTransition(Content::AttackEnd, [this]() {
					_fightState = AfterAttack;
					_stateTime = 10.0f;
				});
			}
		});
	}

	void Robot::OnHealthChanged(ActorBase* collider)
	{
		EnemyBase::OnHealthChanged(collider);
		ThrowScrap(std::int32_t(Vorn::Random().Next(1, MaxScrapPerHit + 1)));
		PlaySfxAtPosition(Content::ShrapnelSound, 1.0f);
	}

	bool Robot::OnPerish(ActorBase* collider)
	{
		CreateParticleDebris(Vorn::Vector2f());
		ThrowScrap(ScrapOnDeath);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Robot::ThrowScrap(std::int32_t count)
	{
		for (std::int32_t i = 0; i < count; i++) {
			// The remainder is 0 to 8, which picks one of the states 100 to 108. FirstScrap and
			// ScrapLooks must match the scrap rows in the content table.
			CreateSpriteDebris(AnimState(std::uint32_t(Content::FirstScrap) + Vorn::Random().Next() % Content::ScrapLooks), 1);
		}
	}

	Robot::Shot::Shot() : BossProjectile(ShotKind) {}

	bool Robot::Shot::OnActivated(const ActorActivationDetails& details)
	{
		// The facing must be set before ByFacing gives the speed its sign below. Without
		// parameters the shot flies right.
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		_isWeaponTarget = false;
		_hitPoints = INT_MAX;
		SetState(ActorState::Freezable, false);
		SetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions, true);
		// Gravity stays: the shot falls in an arc.
		_velocity.X = ByFacing(ShotSpeed);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::ShotFlight);
		return true;
	}
}
