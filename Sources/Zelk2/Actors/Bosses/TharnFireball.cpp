/*
 * Flies a fireball through walls towards the nearest living player until it touches one or its
 * time runs out. OnUpdate moves first, then tests the timer and last bends the velocity, so a turn
 * shows in the movement of the next update. Both ends go through Perish, and OnPerish puts the
 * explosion in the level.
 */
#include "Zelk2/Actors/Bosses/TharnFireball.h"

#include "Zelk2/Actors/Bosses/NearestPlayer.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <climits>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr float StartSpeedX = 4.0f;
		constexpr float StartSpeedY = 2.0f;
		constexpr std::int32_t ExplosionLayerAbove = 2;
	}

	Tharn::Fireball::Fireball() : _timeLeft(Lifetime) {}

	bool Tharn::Fireball::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		SetFacingLeft(p[1] != 0);
		_timeLeft = Lifetime;
		_isWeaponTarget = false;
		_hitPoints = INT_MAX;
		// Gravity must be off, or it would pull at the velocity that the homing keeps at a
		// constant length.
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::Invulnerable, true);
		_velocity = Vorn::Vector2f(IsFacingLeft() ? -StartSpeedX : StartSpeedX, StartSpeedY);
		RequestMetadata(FindKindMetadata(Tharn::Content::Looks, p[0], Tharn::Content::RegularLook));
		SetAnimation(Tharn::Content::FireballFlight);
		PlaySfxAtPosition(Tharn::Content::FireStartSound, 1.0f);
		return true;
	}

	void Tharn::Fireball::OnUpdateHitbox()
	{
		UpdateHitbox(18, 18);
	}

	void Tharn::Fireball::OnUpdate(float timeMult)
	{
		// Walls do not stop it.
		const Vorn::Vector2f step = _velocity * timeMult;
		if (step.X != 0.0f || step.Y != 0.0f) {
			MoveBy(step);
		}
		// Returning here matters: a fireball that has just perished must not go on to pick a
		// target and turn.
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
			return;
		}
		_timeLeft -= timeMult;

		const Player* target = FindNearestLivingPlayer(_level, _position);
		// Dividing by the distance makes the pull equally strong near and far: a player 30 right
		// and 40 below is 50 away, so the pull is (0.24, 0.32), of length 0.4. With no living
		// player it flies straight on.
		if (target != nullptr) {
			const Vorn::Vector2f toTarget = target->_position - _position;
			const float distance = std::sqrt(toTarget.X * toTarget.X + toTarget.Y * toTarget.Y);
			// A player exactly at the fireball gives no direction: it keeps its own.
			const Vorn::Vector2f pull = (distance > 0.0f ? toTarget * (Homing / distance) : Vorn::Vector2f());
			const Vorn::Vector2f turned = pull + _velocity;
			const float length = std::sqrt(turned.X * turned.X + turned.Y * turned.Y);
			if (length > 0.0f && std::isfinite(length)) {
				_velocity = turned * (Speed / length);
			}
		}

		if (_velocity.X < 0.0f) {
			// Mirroring and rotation go together: flying at (-4, 4) it is mirrored and turned by
			// -45 degrees, not by the 135 that the unmirrored picture would need.
			SetFacingLeft(true);
			_renderer.SetRotation(std::atan2(-_velocity.Y, -_velocity.X));
		} else {
			SetFacingLeft(false);
			_renderer.SetRotation(std::atan2(_velocity.Y, _velocity.X));
		}
	}

	bool Tharn::Fireball::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		// Only a player bursts it; touching another actor does not make it perish here.
		if (other->As<Player>() != nullptr) {
			Perish(nullptr);
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool Tharn::Fireball::OnPerish(ActorBase* collider)
	{
		// The explosion appears one frame of flight ahead: at (100, 50) with velocity (4, 0) it is
		// placed at (104, 50).
		const Vorn::Vector2f at = _position + _velocity;
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(at.X), WholePixels(at.Y), std::int32_t(_renderer.GetLayer()) + ExplosionLayerAbove),
			PerishExplosion);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Tharn::Fireball::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = 0.85f;
		light.Brightness = 0.4f;
		light.RadiusNear = 0.0f;
		light.RadiusFar = 30.0f;
	}
}
