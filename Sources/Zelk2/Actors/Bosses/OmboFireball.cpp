/*
 * Moves a projectile horizontally at a fixed speed until its countdown runs out or a player
 * touches it. OnActivated sets direction, velocity and lifetime; OnUpdate then only moves and
 * counts. Both endings call Perish, and OnPerish leaves an explosion behind.
 */
#include "Zelk2/Actors/Bosses/OmboFireball.h"

#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"

#include <climits>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::int32_t ExplosionLayerAbove = 2;
	}

	Ombo::Fireball::Fireball() : _timeLeft(Lifetime) {}

	bool Ombo::Fireball::OnActivated(const ActorActivationDetails& details)
	{
		// Without event parameters it flies right.
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		_velocity.X = (IsFacingLeft() ? -Speed : Speed);
		_timeLeft = Lifetime;
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::Invulnerable, true);
		_isWeaponTarget = false;
		_hitPoints = INT_MAX;
		RequestMetadata(Ombo::Content::MetadataPaths[0]);
		SetAnimation(Ombo::Content::FireballFlight);
		return true;
	}

	void Ombo::Fireball::OnUpdateHitbox()
	{
		UpdateHitbox(18, 18);
	}

	void Ombo::Fireball::OnUpdate(float timeMult)
	{
		MoveBy(_velocity * timeMult);
		// Tested before the countdown is lowered: at timeMult 1 the 51st update still moves and
		// then ends it, so it covers 51 × 4.8 = 244.8 pixels.
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
		} else {
			_timeLeft -= timeMult;
		}
	}

	bool Ombo::Fireball::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (other->As<Player>() != nullptr) {
			Perish(nullptr);
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool Ombo::Fireball::OnPerish(ActorBase* collider)
	{
		// The explosion appears one full frame of flight ahead of the current position, 4.8 pixels
		// further along.
		const Vorn::Vector2f at = _position + _velocity;
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(at.X), WholePixels(at.Y), std::int32_t(_renderer.GetLayer()) + ExplosionLayerAbove),
			PerishExplosion);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Ombo::Fireball::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = 0.85f;
		light.Brightness = 0.4f;
		light.RadiusNear = 0.0f;
		light.RadiusFar = 30.0f;
	}
}
