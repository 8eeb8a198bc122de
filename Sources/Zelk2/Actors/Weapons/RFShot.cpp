#include "Zelk2/Actors/Weapons/RFShot.h"

#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Weapons
{
	namespace
	{
		constexpr float NormalTime = 30.0f;
		constexpr float UpgradedTime = 24.0f;
		constexpr std::int32_t Strength = 2;
		constexpr float FireGain = 0.4f;
		constexpr float ExplodeGain = 0.6f;
		constexpr float NormalSpeed = 6.0f;
		constexpr float UpgradedSpeed = 6.4f;
		/** Legacy speeds are the legacy game's per-frame speeds at 60 frames a second (× 70/60 ÷ 2). */
		constexpr float LegacySpeedScale = 0.5833333f;
		constexpr float FirstSmoke = 3.0f;
		constexpr float SmokeInterval = 6.0f;
		/** The smoke lies this many layers above the missile. */
		constexpr std::int32_t SmokeLayerAbove = 2;
		/** Closer than this the blast pushes the way the missile does not face. */
		constexpr float BlastCentre = 4.0f;
		constexpr float ReforgedPush = 4.0f;
		/** Legacy: within 32 pixels the player is launched, its input ignored for 180/7 frames. */
		constexpr float LegacyReachSquared = 1024.0f;
		constexpr float LegacyPushTime = 25.714286f;
		constexpr float LegacyLaunchX = 9.333333f;
		/** Standing: the nearer the blast, the weaker the lift (the launch speed grows with the distance). */
		constexpr float LegacyLiftPerPixel = 0.20206666f;
		constexpr float LegacyLiftBase = 0.7536667f;
		constexpr float LegacyAirborneLift = 14.0f;
		/** Move flags: a target, not an offset, without a test. */
		constexpr std::uint32_t AbsoluteForced = 0x02;
	}

	void RFShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	RFShot::RFShot() : _smokeTime(FirstSmoke), _stuckTime(NotStuck) {}

	RFShot::~RFShot() = default;

	void RFShot::OnFire(std::shared_ptr<ActorBase> owner, Vorn::Vector2f gunspotPos, Vorn::Vector2f shooterSpeed, bool facingLeft, float angle)
	{
		_owner = std::move(owner);
		SetFacingLeft(facingLeft);
		_gunspotPos = gunspotPos;
		const bool reforged = (_level == nullptr || _level->IsReforged());
		if (!reforged) {
			// The legacy missile starts half its box back from where the fire function put it.
			const float half = (_hitbox.R - _hitbox.L) * 0.5f;
			Tiles::TileCollisionParams params;
			TryMoveTo(Vorn::Vector2f(_position.X + (facingLeft ? half : -half), _position.Y), AbsoluteForced, params);
		}
		const float aim = (facingLeft ? -angle : angle);
		const float speed = (IsUpgraded() ? UpgradedSpeed : NormalSpeed) * (reforged ? 1.0f : LegacySpeedScale);
		_velocity.X = (facingLeft ? std::min(shooterSpeed.X, 0.0f) - std::cos(aim) * speed : std::max(shooterSpeed.X, 0.0f) + std::cos(aim) * speed);
		_velocity.Y = std::sin(aim) * speed;
		SetRotationReduced(angle);
		_renderer.SetVisitEnabled(false);
	}

	bool RFShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(Content::MetadataPath);
		const bool upgraded = IsUpgraded();
		_strength = Strength;
		_timeLeft = (upgraded ? UpgradedTime : NormalTime);
		SetAnimation(upgraded ? Content::Upgraded : Content::Normal);
		PlaySfxAtPosition(Content::Fire, FireGain);
		return true;
	}

	bool RFShot::OnPerish(ActorBase* collider)
	{
		if (!GetState(ActorState::Destroyed)) {
			if (_level != nullptr) {
				_level->ForEachActorInRadius(_position.X, _position.Y, BlastRadius, [this](ActorBase* actor) {
					if (Player* player = actor->As<Player>()) {
						PushPlayer(*player);
					}
					return true;
				});
			}
			CreatePerishExplosion(IsUpgraded() ? UpgradedPerishExplosion : PerishExplosion);
			PlaySfxAtPosition(Content::Explode, ExplodeGain);
		}
		return ShotBase::OnPerish(collider);
	}

	void RFShot::PushPlayer(Player& player)
	{
		const float dx = _position.X - player._position.X;
		// Right under the blast the player goes the way the missile does not face.
		const bool left = (std::fabs(dx) > BlastCentre ? dx > 0.0f : !IsFacingLeft());
		if (_level->IsReforged()) {
			player._pushForce.X += (left ? -ReforgedPush : ReforgedPush);
			_level->HandlePlayerPushed(&player);
			return;
		}
		const float dy = _position.Y - player._position.Y;
		const float distanceSquared = dx * dx + dy * dy;
		if (!(distanceSquared <= LegacyReachSquared)) {
			return;
		}
		player._externalPushTime = LegacyPushTime;
		player._velocity.X = (left ? -LegacyLaunchX : LegacyLaunchX);
		player._velocity.Y =
			(player.GetState(ActorState::Grounded) ? -(LegacyLiftPerPixel * std::sqrt(distanceSquared) + LegacyLiftBase) : -LegacyAirborneLift);
		player._liftForce = 0.0f;
		// The launch rises under the heavier gravity of a cut jump.
		player._isJumpCut = true;
		player._isJumpFromButton = false;
		_level->HandlePlayerPushed(&player);
	}

	void RFShot::OnUpdate(float timeMult)
	{
		if (_stuckTime > 0.0f) {
			// Stuck in a wall: it does not move, and goes off when the time is up.
			_stuckTime -= timeMult;
			if (_stuckTime <= 0.0f) {
				_stuckTime = 0.0f;
				Perish();
			}
			return;
		}

		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon;
		params.Downwards = false;
		params.UsedWeaponType = WeaponType::RF;
		params.WeaponStrength = _strength;
		if (!MoveSubStepped(params, timeMult, SubStepMode::Destroying)) {
			return;
		}

		// A missile whose time ran out still puffs and is placed this update.
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f && !GetState(ActorState::Destroyed)) {
			Perish();
		}

		if (_smokeTime > 0.0f) {
			_smokeTime -= timeMult;
		} else {
			const Vorn::Vector3i position(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer()) + SmokeLayerAbove);
			Explosion::CreateDefault(_level, position, SmokeExplosion);
			_smokeTime = SmokeInterval;
		}

		// Only a Reforged missile is put at the gun: a Legacy one flies on from where it was fired.
		_updateCount++;
		if (_updateCount == 2) {
			if (_level == nullptr || _level->IsReforged()) {
				SetPosition(_gunspotPos);
			}
			_renderer.SetVisitEnabled(true);
		}
	}

	void RFShot::OnEmitLights(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights)
	{
		if (IsShown()) {
			EmitLight(lights, 0.4f, 0.2f, 0.0f, 60.0f);
			EmitLight(lights, 0.8f, 0.8f, 3.0f, 14.0f);
		}
	}

	void RFShot::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		if (_level != nullptr && !_level->IsReforged() && _stuckTime == NotStuck) {
			// The first wall it meets holds it.
			_stuckTime = StuckTime;
			_velocity = Vorn::Vector2f(0.0f, 0.0f);
			_pushForce = Vorn::Vector2f(0.0f, 0.0f);
			return;
		}
		Perish();
	}

	WeaponType RFShot::GetWeaponType()
	{
		return WeaponType::RF;
	}

	void RFShot::OnRicochet() {}
}
