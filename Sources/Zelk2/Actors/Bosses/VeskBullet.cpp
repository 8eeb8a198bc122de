/*
 * Sets a level shot going on activation, then ends it at the first tile contact. The wall, floor
 * and ceiling callbacks all lead to PuffOut, which plays the sound and calls Perish; OnPerish then
 * leaves the explosion. A bullet that perishes by another route still explodes but makes no wall
 * sound.
 */
#include "Zelk2/Actors/Bosses/VeskBullet.h"

#include "Zelk2/Actors/Explosion.h"

#include <climits>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::int32_t ExplosionLayerAbove = 2;
	}

	bool Vesk::Bullet::OnActivated(const ActorActivationDetails& details)
	{
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		_isWeaponTarget = false;
		_velocity.X = (IsFacingLeft() ? -Speed : Speed);
		// With gravity off and only X set above, nothing here gives the shot any vertical speed.
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::Invulnerable, true);
		_hitPoints = INT_MAX;
		RequestMetadata(Vesk::Content::MetadataPaths[0]);
		SetAnimation(Vesk::Content::BulletFlight);
		return true;
	}

	void Vesk::Bullet::OnUpdateHitbox()
	{
		UpdateHitbox(6, 6);
	}

	void Vesk::Bullet::PuffOut()
	{
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		PlaySfxAtPosition(Vesk::Content::WallPoofSound, 1.0f);
		Perish(nullptr);
	}

	void Vesk::Bullet::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		PuffOut();
	}

	void Vesk::Bullet::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		PuffOut();
	}

	void Vesk::Bullet::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		PuffOut();
	}

	bool Vesk::Bullet::OnPerish(ActorBase* collider)
	{
		// One step ahead of the bullet, towards the tile it struck: from (100, 50) with velocity
		// (8, 0) the explosion appears at (108, 50).
		const Vorn::Vector2f at = _position + _velocity;
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(at.X), WholePixels(at.Y), std::int32_t(_renderer.GetLayer()) + ExplosionLayerAbove),
			PerishExplosion);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Vesk::Bullet::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = 0.8f;
		light.Brightness = 0.8f;
		light.RadiusNear = 0.0f;
		light.RadiusFar = 28.0f;
	}
}
