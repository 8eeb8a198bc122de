/*
 * Launches a diagonal shot that keeps its slope, since gravity is off, and ends it at a tile. The
 * wall, floor and ceiling callbacks share Burst, which only calls Perish; explosion, sound and
 * score all belong to OnPerish, so they also happen when something other than a tile makes the
 * fireball perish.
 */
#include "Zelk2/Actors/Bosses/VeskFireball.h"

#include "Zelk2/Actors/Explosion.h"

#include <climits>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::int32_t ExplosionLayerAbove = 2;
	}

	bool Vesk::Fireball::OnActivated(const ActorActivationDetails& details)
	{
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		// Y is the same for both directions: 50 pixels forwards go with 35 downwards.
		_velocity = Vorn::Vector2f(IsFacingLeft() ? -SpeedX : SpeedX, SpeedY);
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::Invulnerable, true);
		_hitPoints = INT_MAX;
		RequestMetadata(Vesk::Content::MetadataPaths[0]);
		SetAnimation(Vesk::Content::FireballFlight);
		return true;
	}

	void Vesk::Fireball::OnUpdateHitbox()
	{
		UpdateHitbox(6, 6);
	}

	void Vesk::Fireball::Burst()
	{
		if (!GetState(ActorState::Destroyed)) {
			Perish(nullptr);
		}
	}

	void Vesk::Fireball::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		Burst();
	}

	void Vesk::Fireball::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		Burst();
	}

	void Vesk::Fireball::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		Burst();
	}

	bool Vesk::Fireball::OnPerish(ActorBase* collider)
	{
		// Placed one step further on: at (100, 50) flying left this is (95, 53.5), which
		// WholePixels then turns into whole coordinates.
		const Vorn::Vector2f at = _position + _velocity;
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(at.X), WholePixels(at.Y), std::int32_t(_renderer.GetLayer()) + ExplosionLayerAbove),
			PerishExplosion);
		PlaySfxAtPosition(Vesk::Content::FlapSound, 1.0f);
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void Vesk::Fireball::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = 0.85f;
		light.Brightness = 0.4f;
		light.RadiusNear = 0.0f;
		light.RadiusFar = 30.0f;
	}
}
