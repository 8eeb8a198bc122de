/*
 * Slides a loose shell and settles what it does to whatever it hits. WriteParams packs the
 * starting speed, push and look into event parameters, and OnActivated unpacks them and sets
 * friction and bounce. OnUpdate then slows and moves the shell itself instead of calling
 * EnemyBase::OnUpdate, so it also has to run the hitbox and countdown steps. Hits in
 * OnHandleCollision mostly work by changing _velocity.X, which the next update carries on from.
 */
#include "Zelk2/Actors/Enemies/TurtleShell.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 100;
		/** The friction as a share of the level's gravity. */
		constexpr float FrictionOfGravity = 0.04f;
		constexpr float Bounce = 0.5f;
		/** A shot kicks a shell at this share of its own speed, never slower than the share of this speed. */
		constexpr float KickShare = 0.6f;
		// The slowest kick is 4.0 * 0.6 = 2.4, just above KnockSpeed, so a freshly kicked shell
		// can knock things.
		constexpr float SlowestKick = 4.0f;
		constexpr float BeamKick = 8.0f;
		/** A shell slower than this knocks nothing. */
		constexpr float KnockSpeed = 2.0f;
		// More than the eight hits a shell starts with.
		constexpr std::int32_t FallenOnDamage = 10;
		constexpr float ClimbLoss = 10.0f;
		constexpr float LeanPerSpeed = 0.06f;
		constexpr float LeanRate = 0.2f;
		constexpr float FullTurn = 2.0f * std::numbers::pi_v<float>;

		// Copies the bytes because a float inside a parameter block need not be aligned, and
		// reading it through a cast pointer would be undefined.
		float readFloat(const std::uint8_t* bytes) noexcept
		{
			float value;
			std::memcpy(&value, bytes, sizeof(value));
			return value;
		}

		// The actor must not be null.
		bool isAny(ActorBase* actor, std::initializer_list<std::uint64_t> typeIds)
		{
			for (std::uint64_t id : typeIds) {
				if (actor->CastTo(id) != nullptr) {
					return true;
				}
			}
			return false;
		}
	}

	TurtleShell::TurtleShell() : _leanAngle(0.0f) {}

	TurtleShell::~TurtleShell() = default;

	void TurtleShell::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 8, Content::Looks, Content::DefaultLook);
	}

	// The caller provides at least nine bytes; those after the ninth are left untouched. The
	// floats keep the machine's own byte order, as readFloat expects.
	void TurtleShell::WriteParams(std::uint8_t* params, float speedX, float pushY, std::uint8_t theme) noexcept
	{
		std::memcpy(params, &speedX, sizeof(speedX));
		std::memcpy(params + 4, &pushY, sizeof(pushY));
		params[8] = theme;
	}

	bool TurtleShell::OnActivated(const ActorActivationDetails& details)
	{
		SetHealthByDifficulty(BaseHealth);
		// Eight hits on every difficulty; the maximum stays as the difficulty set it.
		_hitPoints = Hits;
		SetState(ActorState::BoxOnlyCollisions | ActorState::ShortTileProbe, true);
		const bool reforged = (_level != nullptr && _level->IsReforged());
		if (reforged) {
			SetState(ActorState::BlockedBySolids | ActorState::SolidsFromAboveOnly, true);
		}
		_scoreValue = Score;

		// Without parameters the shell starts still, with look 0, which is not in Looks.
		static constexpr std::uint8_t NoParams[EventParameterSize] = {};
		const std::uint8_t* params = (details.EventParams != nullptr ? details.EventParams : NoParams);
		float speedX = readFloat(params);
		float pushY = readFloat(params + 4);
		// Level data or a peer may hold anything there: a speed that is not a number would carry the shell out of the world.
		if (!std::isfinite(speedX) || !std::isfinite(pushY)) {
			LOGW("A turtle shell's starting speed or push is not a number; it starts still");
			// Each value is replaced on its own: a speed that is not finite becomes 0 while a push
			// of -0.98 is kept.
			speedX = (std::isfinite(speedX) ? speedX : 0.0f);
			pushY = (std::isfinite(pushY) ? pushY : 0.0f);
		}
		_velocity.X = speedX;
		_pushForce.Y = pushY;

		RequestMetadata(FindKindMetadata(Content::Looks, params[8], Content::DefaultLook));
		SetAnimation(Content::Idle);
		_canHurtPlayer = false;
		// A gravity of 0.25 would give a damping of 0.01. It is worked out once here, and without
		// a level it is 0, so the shell does not slow down.
		_pushDamping = (_level != nullptr ? _level->GetGravity() : 0.0f) * FrictionOfGravity;
		_restitution = Bounce;
		if (speedX != 0.0f || pushY != 0.0f) {
			// Thrown: it flies with a sound and a blink.
			PlaySfxAtPosition(Content::Fly, 1.0f);
			// A shell that is already frozen keeps its renderer instead of taking the white blink.
			if (_freezeFrames <= 0.0f) {
				_hurtBlinkTime = HurtBlinkFrames;
				_renderer.SetRendererType(RendererType::WhiteMask);
			}
		}
		return true;
	}

	void TurtleShell::OnUpdate(float timeMult)
	{
		// The power makes the loss independent of the frame rate: two steps of 0.5 slow the shell
		// as much as one of 1. At a damping of 0.01 a speed of 10 becomes 9.9 in a full step.
		_velocity.X *= std::pow(1.0f - _pushDamping, timeMult);

		Tiles::TileCollisionParams params;
		params.DestructType = Tiles::TileDestructType::Weapon | Tiles::TileDestructType::Special;
		params.UsedWeaponType = WeaponType::Blaster;
		params.WeaponStrength = 1;
		params.Downwards = (_velocity.Y >= 0.0f);
		// Kept from before the move, because the climb test below needs the height gained in this
		// step.
		const float before = _position.Y;
		UpdateMovement(timeMult, params);

		OnUpdateHitbox();
		CountDownFrozen(timeMult);
		CountDownHurtBlink(timeMult);

		// Sliding uphill costs speed.
		if (before - _position.Y > 0.5f && std::fabs(_velocity.Y) < 1.0f) {
			const float slower = std::max(std::fabs(_velocity.X) - ClimbLoss * _pushDamping, 0.0f);
			_velocity.X = std::copysign(slower, _velocity.X);
		}

		if (_level != nullptr && _level->IsReforged()) {
			// Closes a fifth of the gap to the target each frame: at speed 5 the target is 0.3,
			// and an upright shell leans 0.06 after the first frame.
			_leanAngle += (LeanPerSpeed * _velocity.X - _leanAngle) * LeanRate * timeMult;
			if (std::fabs(_leanAngle) >= FullTurn) {
				// Takes off whole turns and keeps the sign: 7.0 becomes about 0.717 and -7.0 about
				// -0.717.
				_leanAngle -= FullTurn * std::trunc(_leanAngle / FullTurn);
			}
			_renderer.SetRotation(_leanAngle);
		}
	}

	void TurtleShell::OnUpdateHitbox()
	{
		UpdateHitbox(30, 16);
	}

	void TurtleShell::OnHitFloor(float timeMult)
	{
		static_cast<void>(timeMult);
		if (std::fabs(_velocity.Y) > 1.0f) {
			PlaySfxAtPosition(Content::ImpactGround, 1.0f);
		}
	}

	bool TurtleShell::OnHandleCollision(ActorBase* other)
	{
		EnemyBase::OnHandleCollision(other);
		if (other == nullptr) {
			return false;
		}

		if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
			// Freezer shots and shots without strength are left to the base handler called above;
			// they do not kick.
			if (shot->_strength <= 0 || shot->CastTo(TypeIds::FreezerShot) != nullptr) {
				return false;
			}
			// Fire destroys the shell at once, whatever hits it has left.
			if (isAny(shot, {TypeIds::ToasterShot, TypeIds::FireShieldShot})) {
				Perish(shot);
				return true;
			}
			if (shot->CastTo(TypeIds::ThunderboltShot) != nullptr) {
				// Away from the beam.
				_velocity.X = (shot->_position.X > _position.X ? -BeamKick : BeamKick) * KickShare;
			} else {
				// A shot at speed 10 kicks at 6.0, one at speed 2 at 2.4. The shell takes the
				// shot's direction, whichever way it was sliding.
				_velocity.X = std::copysign(std::max(std::fabs(shot->_velocity.X), SlowestKick) * KickShare, shot->_velocity.X);
			}
			PlaySfxAtPosition(Content::Fly, 1.0f);
			return false;
		}

		// Must come before the enemy branch: a shell is an EnemyBase too and would be caught
		// there.
		if (TurtleShell* shell = other->As<TurtleShell>()) {
			if (std::fabs(shell->_velocity.Y - _velocity.Y) > 1.0f && shell->_velocity.Y > 0.0f) {
				// The other falls onto this one.
				DecreaseHealth(FallenOnDamage, shell);
				return false;
			}
			const float own = std::fabs(_velocity.X);
			const float theirs = std::fabs(shell->_velocity.X);
			if (own <= theirs) {
				// The faster one's handler exchanges the speeds.
				return false;
			}
			const float mean = (own + theirs) * 0.5f;
			// The other shell is set first because both lines read this shell's direction; in
			// reverse order both would go the same way. At 6 to the right against 2, the other
			// leaves at 4 to the right and this one at 4 to the left.
			shell->_velocity.X = std::copysign(mean, _velocity.X);
			_velocity.X = std::copysign(mean, -_velocity.X);
			shell->DecreaseHealth(1, this);
			PlaySfxAtPosition(Content::ImpactShell, 0.8f);
			return true;
		}

		if (EnemyBase* enemy = other->As<EnemyBase>()) {
			if (!enemy->_isWeaponTarget || std::fabs(_velocity.X) <= KnockSpeed) {
				return false;
			}
			// Comes before the test for invulnerability, so the shell bounces off an invulnerable
			// enemy without harming it.
			Reverse();
			if (enemy->GetState(ActorState::Invulnerable)) {
				return false;
			}
			enemy->DecreaseHealth(1, this);
			return true;
		}

		if (isAny(other, {TypeIds::CrateContainer, TypeIds::AmmoCrate, TypeIds::GemCrate})) {
			if (std::fabs(_velocity.X) <= KnockSpeed) {
				return false;
			}
			Reverse();
			// Reverse keeps the speed, so friction alone decides how soon the shell gets too slow
			// to break crates.
			other->DecreaseHealth(1, this);
			return true;
		}
		return false;
	}

	bool TurtleShell::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}

	void TurtleShell::OnSerialize(Haxel::IO::Stream& dest)
	{
		EnemyBase::OnSerialize(dest);
		dest.WriteValue<float>(_leanAngle);
	}

	void TurtleShell::OnDeserialize(Haxel::IO::Stream& src)
	{
		EnemyBase::OnDeserialize(src);
		const float leanAngle = src.ReadValue<float>();
		if (!ApplyStoredFloat(_leanAngle, leanAngle)) {
			WarnRefusedState("turtle shell");
		}
	}
}
