/*
 * Runs the teleporting boss and its homing fireball. OnActivated leaves the boss hidden;
 * OnActivatedBoss sets its health and makes the first Teleport, which ends in the appearance and
 * OnAppeared. OnUpdate then waits out the Ready time and either throws, with SpawnFireball as the
 * follow-up, or goes straight to WaitingToVanish; after that wait it vanishes and teleports again.
 * The state is Busy while these transitions play, so neither timed branch of OnUpdate can start a
 * second one.
 */
#include "Zelk2/Actors/Bosses/Tharn.h"

#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		/** Up to Medium it is harmless while it vanishes and appears; on Hard it always hurts and throws whatever the players do. */
		constexpr std::uint8_t MediumDifficulty = 2;
		constexpr std::uint8_t HardDifficulty = 3;
		constexpr float SoundGainOfTeleport = 0.8f;
		/** The drop after a teleport: 4-pixel steps, then single pixels in what is left of them. */
		constexpr std::int32_t DropSteps = 60;
		constexpr float DropStep = 4.0f;
		constexpr float SettleStep = 1.0f;
		/** Where the fireball leaves its hand, from its whole-pixel position. */
		constexpr std::int32_t ThrowOffsetX = 26;
		constexpr std::int32_t ThrowOffsetY = -20;
		constexpr std::int32_t ThrowLayerAbove = 2;
	}

	Tharn::Tharn() : _state(std::int32_t(State::Busy)), _stateTime(0.0f), _isXmas(0), _endTextId(0) {}

	void Tharn::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::Looks, Content::RegularLook);
	}

	Haxel::Containers::StringView Tharn::GetLook() const
	{
		return FindKindMetadata(Content::Looks, _isXmas, Content::RegularLook);
	}

	bool Tharn::OnActivated(const ActorActivationDetails& details)
	{
		if (details.EventParams != nullptr) {
			_isXmas = details.EventParams[0];
			_endTextId = details.EventParams[1];
		}
		// Without gravity only the drop inside Teleport brings it down, so it hangs in the air
		// when that drop finds no ground.
		SetState(ActorState::Gravity, false);
		_scoreValue = Score;
		// Kept apart from the current position so that repeated teleports stay around the spawn
		// point and do not drift away from it.
		_originPos = _position;
		RequestMetadata(GetLook());
		SetAnimation(Content::Idle);
		_renderer.SetVisitEnabled(false);
		return true;
	}

	bool Tharn::OnActivatedBoss()
	{
		SetHealthByDifficulty(BaseHealth);
		Teleport();
		return true;
	}

	void Tharn::OnUpdateHitbox()
	{
		UpdateHitbox(20, 60);
	}

	// If all 20 targets are blocked it stays where it was, but still drops, turns and appears.
	void Tharn::Teleport()
	{
		Vorn::RandomGenerator& random = Vorn::Random();
		for (std::int32_t i = 0; i < TeleportTries; i++) {
			const float r1 = random.NextFloat();
			const float r2 = random.NextFloat();
			// The random numbers map 0 to 1 onto the full width around the origin: with the origin
			// at X 1000, r2 = 0.25 gives 1000 + 160 - 320 = 840, and 0.5 gives the origin itself.
			const Vorn::Vector2f target(_originPos.X + r2 * 2.0f * TeleportHalfWidth - TeleportHalfWidth,
				_originPos.Y + r1 * 2.0f * TeleportHalfHeight - TeleportHalfHeight);
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			if (TryMoveTo(target, 0, params)) {
				break;
			}
		}
		OnUpdateHitbox();

		// Down to the ground in 4-pixel steps; once one is blocked, the last few pixels one at a time.
		std::int32_t stepsLeft = DropSteps;
		bool blocked = false;
		// The 60 steps cover at most 240 pixels. With ground 42 pixels below, ten steps go down 40
		// and the eleventh is blocked, which leaves 49 steps for the loop below; that one moves 2
		// single pixels and stops at the third.
		while (stepsLeft > 0) {
			stepsLeft--;
			if (!TryMoveBy(Vorn::Vector2f(0.0f, DropStep))) {
				blocked = true;
				break;
			}
		}
		if (blocked) {
			while (stepsLeft > 0) {
				stepsLeft--;
				if (!TryMoveBy(Vorn::Vector2f(0.0f, SettleStep))) {
					break;
				}
			}
		}

		if (Player* player = FindNearestLivingPlayer(_level, _position)) {
			SetFacingLeft(_position.X > player->_position.X);
		}
		_renderer.SetVisitEnabled(true);
		// Set before the transition so that OnUpdate starts nothing until OnAppeared makes it
		// Ready.
		_state = std::int32_t(State::Busy);
		SetUncancellableTransition(Content::Appear, [this] { OnAppeared(); });
		PlaySfxAtPosition(Content::AppearSound, SoundGainOfTeleport);
	}

	void Tharn::OnAppeared()
	{
		// Undoes what OnUpdate switched off when the vanishing began. The hurting is restored
		// under the same difficulty limit under which it was taken away.
		SetState(ActorState::Freezable, true);
		if (_level != nullptr && _level->GetDifficulty() <= MediumDifficulty) {
			_canHurtPlayer = true;
		}
		_state = std::int32_t(State::Ready);
		_stateTime = StateFrames;
	}

	void Tharn::SpawnFireball()
	{
		PlaySfxAtPosition(Content::ThrowSound, 1.0f);
		if (_level != nullptr) {
			const bool left = IsFacingLeft();
			// Byte 0 hands on the boss's own look so that the fireball loads the matching
			// metadata; byte 1 is its direction.
			const std::uint8_t params[EventParameterSize] = {_isXmas, std::uint8_t(left ? 1 : 0)};
			auto fireball = std::make_shared<Fireball>();
			ActorActivationDetails details;
			details.Level = _level;
			// Facing left at whole pixels (500, 300), the fireball starts at (474, 280); facing
			// right, at (526, 280).
			details.Position = Vorn::Vector3i(WholePixels(_position.X) + (left ? -ThrowOffsetX : ThrowOffsetX), WholePixels(_position.Y) + ThrowOffsetY,
				std::int32_t(_renderer.GetLayer()) + ThrowLayerAbove);
			details.EventParams = params;
			fireball->Initialize(details);
			_level->AddActor(fireball);
		}
		// Outside the level check, so the fight moves on to the wait even when no fireball could
		// be made.
		SetUncancellableTransition(Content::ThrowEnd, [this] {
			_state = std::int32_t(State::WaitingToVanish);
			_stateTime = StateFrames;
		});
	}

	void Tharn::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		// Frozen, it keeps its state and the time left in it.
		if (_freezeFrames > 0.0f) {
			return;
		}

		const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : MediumDifficulty);
		// This branch stands before the Ready one, so a wait begun below is first looked at in the
		// next update, with its time already set.
		if (_state == std::int32_t(State::WaitingToVanish) && _stateTime <= 0.0f) {
			// It cannot be frozen from here until OnAppeared, so no freeze falls into the
			// vanishing or the appearance.
			SetState(ActorState::Freezable, false);
			PlaySfxAtPosition(Content::DisappearSound, SoundGainOfTeleport);
			if (difficulty <= MediumDifficulty) {
				_canHurtPlayer = false;
			}
			_state = std::int32_t(State::Busy);
			SetUncancellableTransition(Content::Vanish, [this] { Teleport(); });
		}
		if (_state == std::int32_t(State::Ready) && _stateTime <= 0.0f) {
			// On Hard the throw needs no player at all. Below that, a player behind it or no
			// living player makes it skip the throw and wait to vanish instead.
			bool attack = (difficulty >= HardDifficulty);
			if (!attack) {
				const Player* player = FindNearestLivingPlayer(_level, _position);
				// In front: to its left exactly when it faces left.
				attack = (player != nullptr && (_position.X > player->_position.X) == IsFacingLeft());
			}
			if (attack) {
				_state = std::int32_t(State::Busy);
				SetUncancellableTransition(Content::Throw, [this] { SpawnFireball(); });
			} else {
				_state = std::int32_t(State::WaitingToVanish);
				_stateTime = StateFrames;
			}
		}
		_stateTime -= timeMult;
	}

	bool Tharn::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx("Splat", Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		ShowEndText(_endTextId);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	namespace
	{
		// The start velocity (4, 2) has a length of about 4.47; the first homing step brings it to
		// the constant speed of 4.
		constexpr float FireballStartSpeedX = 4.0f;
		constexpr float FireballStartSpeedY = 2.0f;
		constexpr BossProjectile::Kind FireballKind{
			.PerishExplosion = Tharn::Fireball::PerishExplosion, .Size = 18, .BurstsOnPlayers = true, .Light = {0.85f, 0.4f, 30.0f}};
	}

	Tharn::Fireball::Fireball() : BossProjectile(FireballKind), _timeLeft(Lifetime) {}

	bool Tharn::Fireball::OnActivated(const ActorActivationDetails& details)
	{
		// Stands in for absent parameters: all zeros mean the regular look and a flight to the
		// right.
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		StartFlight(p[1] != 0, Vorn::Vector2f(FireballStartSpeedX, FireballStartSpeedY));
		_timeLeft = Lifetime;
		_isWeaponTarget = false;
		RequestMetadata(FindKindMetadata(Tharn::Content::Looks, p[0], Tharn::Content::RegularLook));
		SetAnimation(Tharn::Content::FireballFlight);
		PlaySfxAtPosition(Tharn::Content::FireStartSound, 1.0f);
		return true;
	}

	void Tharn::Fireball::OnUpdate(float timeMult)
	{
		// Walls do not stop it.
		const Vorn::Vector2f step = _velocity * timeMult;
		if (step.X != 0.0f || step.Y != 0.0f) {
			MoveBy(step);
		}
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
			return;
		}
		_timeLeft -= timeMult;

		const Player* target = FindNearestLivingPlayer(_level, _position);
		// Each update adds a pull of length 0.4 and scales the sum back to 4. Flying at (4, 0)
		// with the player straight below, the sum (4, 0.4) becomes about (3.98, 0.40), a turn of
		// nearly 6 degrees.
		if (target != nullptr) {
			const Vorn::Vector2f toTarget = target->_position - _position;
			const float distance = std::sqrt(toTarget.X * toTarget.X + toTarget.Y * toTarget.Y);
			// A player exactly at the fireball gives no direction: it keeps its own.
			const Vorn::Vector2f pull = (distance > 0.0f ? toTarget * (Homing / distance) : Vorn::Vector2f());
			const Vorn::Vector2f turned = pull + _velocity;
			const float length = std::sqrt(turned.X * turned.X + turned.Y * turned.Y);
			// A zero or non-finite length cannot be scaled, so the old velocity is kept.
			if (length > 0.0f && std::isfinite(length)) {
				_velocity = turned * (Speed / length);
			}
		}

		if (_velocity.X < 0.0f) {
			SetFacingLeft(true);
			// The picture is already mirrored when facing left, so the angle is measured from the
			// left: (-4, 0) gives no rotation, where the plain angle would be 180 degrees.
			_renderer.SetRotation(std::atan2(-_velocity.Y, -_velocity.X));
		} else {
			SetFacingLeft(false);
			_renderer.SetRotation(std::atan2(_velocity.Y, _velocity.X));
		}
	}
}
