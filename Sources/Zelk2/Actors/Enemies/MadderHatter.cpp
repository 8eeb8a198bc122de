/*
 * Runs a walker that stops to spit, and the projectile it makes. An attack is a chain of
 * transitions: OnUpdate starts the wind-up when the cooldown is over and a player is in sight, its
 * end calls SpitAhead, which adds the Spit to the level and starts the recoil, and the recoil's
 * end sets a new cooldown and the walking speed. OnUpdate returns early during a transition, so it
 * starts no second attack meanwhile. A Spit then lives by itself until its countdown or a contact
 * with tiles ends it.
 */
#include "Zelk2/Actors/Enemies/MadderHatter.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Explosion.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/CommonContent.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <climits>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 3;
		constexpr std::uint32_t Score = 200;
		constexpr float WalkSpeed = 0.7f;
		constexpr float SightDistance = 200.0f;
		constexpr float CooldownMin = 120.0f;
		constexpr float CooldownMax = 160.0f;
		constexpr float SpitX = 42.0f;
		constexpr float SpitY = -6.0f;
		constexpr std::int32_t SpitLayerAbove = 2;
		constexpr std::uint8_t BlockedBit = 0x01;
		constexpr std::uint8_t TransitionBit = 0x02;

		constexpr float SpitSpeed = 6.0f;
		constexpr float ReforgedSpitPush = -0.4f;
		constexpr float ReforgedSpitFrames = 60.0f;
		constexpr float LegacySpitFrames = 30.0f;
		constexpr std::int32_t SpitExplosion = 3;
		constexpr float Pi = std::numbers::pi_v<float>;
		constexpr float TwoPi = 2.0f * Pi;
	}

	MadderHatter::MadderHatter() : _attackCooldown(0.0f), _blockedLastStep(false) {}

	MadderHatter::~MadderHatter() = default;

	bool MadderHatter::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::ShortTileProbe, true);
		StartWalker({.BaseHealth = BaseHealth, .Score = Score, .MetadataPath = Content::MetadataPaths[0], .Walk = Content::Walk, .Speed = WalkSpeed});
		return true;
	}

	void MadderHatter::OnUpdate(float timeMult)
	{
		EnemyBase::OnUpdate(timeMult);
		if (_freezeFrames > 0.0f || _transition != nullptr) {
			return;
		}
		// The frame that uses up the cooldown does not look for a player yet; the next one does.
		// While nobody is in sight the cooldown stays at or below zero and the search repeats in
		// each such update.
		if (_attackCooldown > 0.0f) {
			_attackCooldown -= timeMult;
		} else if (Player* target = FindFirstLivingPlayer(-1.0f, SightDistance, true)) {
			SetFacingLeft(_position.X > target->_position.X);
			_velocity.X = 0.0f;
			SetAnimation(Content::WindUp);
			SetUncancellableTransition(Content::WindUp, [this]() { SpitAhead(); });
		}
		// The walk goes on also in the frame a wind-up started.
		TakeWalkerStep(WalkSpeed, _blockedLastStep);
	}

	void MadderHatter::SpitAhead()
	{
		PlaySfxAtPosition(Content::SpitSound, 1.0f);
		if (_level != nullptr) {
			std::uint8_t params[EventParameterSize] = {};
			params[0] = (IsFacingLeft() ? 1 : 0);
			ActorActivationDetails details;
			details.Level = _level;
			// At x 100 facing left, the spit starts at 58, on the side it will fly to, and 6
			// pixels above the hatter's position.
			details.Position = Vorn::Vector3i(WholePixels(_position.X + ByFacing(SpitX)), WholePixels(_position.Y + SpitY),
				std::int32_t(_renderer.GetLayer()) + SpitLayerAbove);
			details.EventParams = params;
			std::shared_ptr<Spit> spit = std::make_shared<Spit>();
			spit->Initialize(details);
			_level->AddActor(std::move(spit));
		}
		// OnUpdate had set WindUp as the animation too, so the walk is put back before the recoil
		// starts.
		SetAnimation(Content::Walk);
		SetUncancellableTransition(Content::Recoil, [this]() {
			_attackCooldown = Vorn::Random().NextFloatRange(CooldownMin, CooldownMax);
			_velocity.X = ByFacing(WalkSpeed);
		});
	}

	void MadderHatter::OnUpdateHitbox()
	{
		UpdateHitbox(30, 30);
	}

	bool MadderHatter::OnPerish(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx(CommonContent::Splat, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		if (_freezeFrames <= 0.0f) {
			CreateSpriteDebris(Content::DebrisA, 1);
			CreateSpriteDebris(Content::DebrisB, 1);
		}
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		// This goes straight to ActorBase, past the EnemyBase version, so the drop and the score
		// are handled here.
		return ActorBase::OnPerish(collider);
	}

	void MadderHatter::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_attackCooldown);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_blockedLastStep ? BlockedBit : 0) | (_transition != nullptr ? TransitionBit : 0)));
	}

	void MadderHatter::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float attackCooldown = src.ReadValue<float>();
		const std::uint8_t bits = src.ReadValue<std::uint8_t>();
		bool applied = ApplyStoredFloat(_attackCooldown, attackCooldown);
		// An unknown bit, such as 0x04, refuses the whole byte and leaves the blocked flag as it
		// was; the cooldown above may already be applied.
		if ((bits & ~(BlockedBit | TransitionBit)) != 0) {
			applied = false;
		} else {
			_blockedLastStep = (bits & BlockedBit) != 0;
			// The recoil's callback is not in the record, so its work is done here: the wind-up
			// had set the speed to zero, and the cooldown just read is replaced by a new one.
			if ((bits & TransitionBit) != 0) {
				SetAnimation(Content::Walk);
				_attackCooldown = Vorn::Random().NextFloatRange(CooldownMin, CooldownMax);
				_velocity.X = ByFacing(WalkSpeed);
			}
		}
		if (!applied) {
			WarnRefusedState("hatter");
		}
	}

	MadderHatter::Spit::Spit() : _timeToLive(0.0f) {}

	MadderHatter::Spit::~Spit() = default;

	bool MadderHatter::Spit::OnHandleCollision(ActorBase* other)
	{
		static_cast<void>(other);
		return false;
	}

	bool MadderHatter::Spit::OnActivated(const ActorActivationDetails& details)
	{
		_isWeaponTarget = false;
		SetState(ActorState::Freezable, false);
		SetState(ActorState::Invulnerable, true);
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		_velocity.X = ByFacing(SpitSpeed);
		if (_level != nullptr && _level->IsReforged()) {
			_pushForce.Y = ReforgedSpitPush;
			_timeToLive = ReforgedSpitFrames;
		} else {
			SetState(ActorState::Gravity, false);
			_timeToLive = LegacySpitFrames;
		}
		_hitPoints = _maxHitPoints = INT_MAX;
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::SpitFlight);
		return true;
	}

	void MadderHatter::Spit::OnUpdate(float timeMult)
	{
		// The countdown is tested before the base update: at a timeMult of 1, 30 frames reach zero
		// on the 30th update, so the base update runs 29 times.
		_timeToLive -= timeMult;
		if (_timeToLive <= 0.0f) {
			Perish(nullptr);
			return;
		}
		EnemyBase::OnUpdate(timeMult);
		float angle = std::atan2(_velocity.Y, _velocity.X);
		// The angle is measured from the side the spit faces, so half a turn is taken off when
		// that is the left: a flight of (-6, 0) has angle Pi and becomes 0, and (-6, 6) becomes
		// -Pi / 4.
		if (IsFacingLeft()) {
			angle -= Pi;
		}
		_renderer.SetRotation(std::fmod(angle, TwoPi));
	}

	void MadderHatter::Spit::OnUpdateHitbox()
	{
		UpdateHitbox(8, 8);
	}

	bool MadderHatter::Spit::OnPerish(ActorBase* collider)
	{
		if (_level != nullptr && !_level->IsReforged()) {
			Explosion::CreateDefault(_level,
				Vorn::Vector3i(WholePixels(_position.X + _velocity.X), WholePixels(_position.Y + _velocity.Y), std::int32_t(_renderer.GetLayer()) + 2),
				SpitExplosion);
		}
		return EnemyBase::OnPerish(collider);
	}

	void MadderHatter::Spit::HitTiles()
	{
		// The movement step may report a wall and a floor in one frame: the first ends it.
		if (GetState(ActorState::Destroyed)) {
			return;
		}
		// Activation set the health to INT_MAX, so it is cleared by hand before the ending is
		// called directly.
		_hitPoints = 0;
		OnPerish(nullptr);
	}

	void MadderHatter::Spit::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		HitTiles();
	}

	void MadderHatter::Spit::OnHitCeiling(float timeMult)
	{
		static_cast<void>(timeMult);
		HitTiles();
	}

	void MadderHatter::Spit::OnHitWall(float timeMult)
	{
		static_cast<void>(timeMult);
		HitTiles();
	}
}
