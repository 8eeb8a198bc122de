/*
 * Runs the shared life of a boss projectile, steered by the Kind its derived class passes in.
 * StartFlight sets direction and flags, and the derived class does the moving. Contacts with tiles
 * or players end in Perish, and OnPerish then makes the explosion, the sound and the score.
 */
#include "Zelk2/Actors/Bosses/BossProjectile.h"

#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"

#include <climits>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		constexpr std::int32_t ExplosionLayerAbove = 2;
	}

	// The projectile keeps a reference to the Kind, not a copy, so the Kind must outlive it; a
	// temporary would leave the reference dangling.
	BossProjectile::BossProjectile(const Kind& kind) : _kind(kind) {}

	BossProjectile::~BossProjectile() = default;

	void BossProjectile::StartFlight(bool facingLeft, const Vorn::Vector2f& speed)
	{
		SetFacingLeft(facingLeft);
		// Only X is mirrored: a speed of (5, -1) becomes (-5, -1) when facing left.
		_velocity = Vorn::Vector2f(facingLeft ? -speed.X : speed.X, speed.Y);
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		SetState(ActorState::Invulnerable, true);
		_hitPoints = INT_MAX;
	}

	void BossProjectile::OnUpdateHitbox()
	{
		UpdateHitbox(_kind.Size, _kind.Size);
	}

	bool BossProjectile::OnHandleCollision(ActorBase* other)
	{
		if (!_kind.BurstsOnPlayers) {
			return EnemyBase::OnHandleCollision(other);
		}
		if (other == nullptr) {
			return false;
		}
		if (other->As<Player>() != nullptr) {
			Perish(nullptr);
		}
		// StartFlight clears Freezable, so this matters just for a projectile that has the flag
		// set again afterwards.
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	void BossProjectile::HitTile()
	{
		if (!_kind.BurstsOnTiles || GetState(ActorState::Destroyed)) {
			return;
		}
		if (!_kind.TileSound.empty()) {
			PlaySfxAtPosition(_kind.TileSound, 1.0f);
		}
		Perish(nullptr);
	}

	void BossProjectile::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		HitTile();
	}

	void BossProjectile::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		HitTile();
	}

	void BossProjectile::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		HitTile();
	}

	bool BossProjectile::OnPerish(ActorBase* collider)
	{
		// One full frame of velocity ahead, without the time multiplier: at X 100 with speed 5 the
		// explosion appears at 105.
		const Vorn::Vector2f at = _position + _velocity;
		Explosion::CreateDefault(_level, Vorn::Vector3i(WholePixels(at.X), WholePixels(at.Y), std::int32_t(_renderer.GetLayer()) + ExplosionLayerAbove),
			_kind.PerishExplosion);
		if (!_kind.BurstSound.empty()) {
			PlaySfxAtPosition(_kind.BurstSound, 1.0f);
		}
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void BossProjectile::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		LightEmitter& light = lights.emplace_back();
		light.Pos = _position;
		light.Intensity = _kind.Light.Intensity;
		light.Brightness = _kind.Light.Brightness;
		light.RadiusNear = 0.0f;
		light.RadiusFar = _kind.Light.Radius;
	}
}
