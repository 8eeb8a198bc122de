/*
 * Holds the rules enemies share for being hurt, dying and walking. A collision becomes a loss of
 * health by the kind of the other actor, and a health change starts a white blink that the update
 * counts down. Both dying paths hand out the score, which is cleared when given, so it is paid
 * once. Walkers are set up by StartWalker(), then ask CanMoveToPosition() about the tiles ahead
 * and turn or climb by its answer. State records are read completely and checked before flags or
 * floats are applied.
 */
#include "Zelk2/Actors/Enemies/EnemyBase.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Environment/Pole.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Solid/PushBox.h"
#include "Zelk2/Actors/Weapons/ShotBase.h"
#include "Zelk2/Actors/Weapons/TNT.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::uint8_t WeaponTargetFlag = 0x01;
		constexpr std::uint8_t HurtsPlayerFlag = 0x02;
		constexpr std::int32_t TntDamage = 5;
		constexpr std::int32_t CrushDamage = 10;
		/** Pole fall states that hurt: towards increasing x, towards decreasing x. */
		constexpr std::int32_t FallingRight = 1;
		constexpr std::int32_t FallingLeft = 2;
		/** The drop table: of 20 equal chances, 10 give nothing, 2 a carrot, 2 fast fire, 6 a gem. */
		constexpr std::uint32_t DropChances = 20;
		constexpr std::uint32_t NoDropBelow = 10;
		constexpr std::uint32_t CarrotBelow = 12;
		constexpr std::uint32_t FastFireBelow = 14;
		/** Settling at activation: 4-pixel steps, at most 10 down; upward tries of 8 to 28 pixels. */
		constexpr float SettleStep = 4.0f;
		constexpr std::int32_t SettleSteps = 10;
		constexpr std::int32_t FirstLift = 2;
		constexpr std::int32_t LastLift = 7;
		/** The boxes of the walking test reach this far ahead and below. */
		constexpr float ProbeReach = 8.0f;
		constexpr float ProbeInset = 2.0f;
	}

	EnemyBase::EnemyBase() : _isWeaponTarget(true), _canHurtPlayer(true), _scoreValue(0), _hurtBlinkTime(0.0f) {}

	EnemyBase::~EnemyBase() = default;

	bool EnemyBase::OnHandleCollision(ActorBase* other)
	{
		if (other != nullptr && !GetState(ActorState::Invulnerable)) {
			// A shot does not end the handling: after its damage the freezing rules below still
			// see it, whereas TNT and crushing hits return first.
			if (Weapons::ShotBase* shot = other->As<Weapons::ShotBase>()) {
				if (shot->_strength > 0) {
					DecreaseHealth(shot->_strength, shot);
				}
			} else if (Weapons::TNT* tnt = other->As<Weapons::TNT>()) {
				DecreaseHealth(TntDamage, tnt);
				return true;
			} else if (Environment::Pole* pole = other->As<Environment::Pole>()) {
				if (_level != nullptr && _level->IsReforged()) {
					// Only the side the pole falls towards is hit: with a pole at x 100 falling
					// right, an enemy at 120 is hurt and one at 80 is not.
					const bool hit = (pole->_fallState == FallingRight && _position.X > pole->_position.X) ||
						(pole->_fallState == FallingLeft && _position.X < pole->_position.X);
					if (hit) {
						DecreaseHealth(CrushDamage, pole);
						return true;
					}
				}
			} else if (Solid::PushBox* box = other->As<Solid::PushBox>()) {
				// The box must be moving down with its lower edge above the enemy's position, so
				// pushing it sideways into an enemy does no damage.
				if (_level != nullptr && _level->IsReforged() && box->_velocity.Y > 0.0f && _position.Y > box->_hitbox.B) {
					DecreaseHealth(CrushDamage, box);
					return true;
				}
			}
		}
		// Outside the invulnerability test, so an invulnerable enemy that is freezable is still
		// handled here.
		if (other != nullptr && GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	bool EnemyBase::IsWeaponTarget(ActorBase* attacker)
	{
		static_cast<void>(attacker);
		return !GetState(ActorState::Invulnerable) && _isWeaponTarget;
	}

	void EnemyBase::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t((_isWeaponTarget ? WeaponTargetFlag : 0) | (_canHurtPlayer ? HurtsPlayerFlag : 0)));
		dest.WriteVariableUint32(_scoreValue);
	}

	void EnemyBase::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		const std::uint8_t flags = src.ReadValue<std::uint8_t>();
		const std::uint32_t score = src.ReadVariableUint32();
		// One unknown bit refuses the whole byte: 0x03 sets both flags, 0x04 changes neither. The
		// score is applied either way.
		if ((flags & ~(WeaponTargetFlag | HurtsPlayerFlag)) != 0) {
			LOGW("The state of an enemy holds unknown flag bits 0x{:02x}; its flags were left as they were", flags);
		} else {
			_isWeaponTarget = (flags & WeaponTargetFlag) != 0;
			_canHurtPlayer = (flags & HurtsPlayerFlag) != 0;
		}
		_scoreValue = score;
		// A restored enemy does not blink.
		_hurtBlinkTime = 0.0f;
	}

	void EnemyBase::OnHealthChanged(ActorBase* collider)
	{
		static_cast<void>(collider);
		if (_freezeFrames > 0.0f) {
			return;
		}
		// The mask is set only when no blink is running; a further hit just restarts the 6 frames.
		if (_hurtBlinkTime <= 0.0f) {
			_renderer.SetRendererType(RendererType::WhiteMask);
		}
		_hurtBlinkTime = HurtBlinkFrames;
	}

	bool EnemyBase::OnPerish(ActorBase* collider)
	{
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		return ActorBase::OnPerish(collider);
	}

	void EnemyBase::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		CountDownHurtBlink(timeMult);
	}

	void EnemyBase::CountDownHurtBlink(float timeMult)
	{
		if (_hurtBlinkTime > 0.0f) {
			_hurtBlinkTime -= timeMult;
			if (_hurtBlinkTime <= 0.0f) {
				_renderer.SetRendererType(RendererType::Default);
			}
		}
	}

	bool EnemyBase::StartFrameWithoutMovement(float timeMult)
	{
		OnUpdateHitbox();
		CountDownHurtBlink(timeMult);
		return CountDownFrozen(timeMult);
	}

	void EnemyBase::SetHealthByDifficulty(std::int32_t baseHealth)
	{
		// Without a level the middle difficulty applies, which leaves the base health unchanged.
		const std::uint8_t difficulty = (_level != nullptr ? _level->GetDifficulty() : 2);
		std::int32_t health = baseHealth;
		if (difficulty == 1) {
			health = std::int32_t(std::roundf(float(baseHealth) * 0.6f));
		} else if (difficulty == 3) {
			health = std::int32_t(std::roundf(float(baseHealth) * 1.4f));
		}
		// A base of 5 gives 3, 5 or 7 by difficulty. A base of 1 stays 1 on each, as 0.6 and 1.4
		// both round to 1; the floor matters for a base of 0.
		health = std::max(health, 1);
		_hitPoints = health;
		_maxHitPoints = health;
	}

	void EnemyBase::AddScoreToCollider(ActorBase* collider)
	{
		if (collider != nullptr) {
			ActorBase* scorer = collider;
			// Shots and TNT stand in for whoever owns them; without an owner nobody scores.
			if (Weapons::ShotBase* shot = collider->As<Weapons::ShotBase>()) {
				scorer = shot->_owner.get();
			} else if (Weapons::TNT* tnt = collider->As<Weapons::TNT>()) {
				scorer = tnt->_owner.get();
			}
			if (Player* player = (scorer != nullptr ? scorer->As<Player>() : nullptr)) {
				// Capped before the cast, since a larger unsigned score would turn negative.
				player->AddScore(std::int32_t(std::min<std::uint32_t>(_scoreValue, std::uint32_t(INT_MAX))));
			}
		}
		// Cleared even when no player was found, so a later call cannot pay these points to
		// someone else.
		_scoreValue = 0;
	}

	void EnemyBase::TryGenerateRandomDrop()
	{
		// By the table, 0 to 9 give nothing, 10 and 11 a carrot, 12 and 13 fast fire, 14 to 19 a
		// gem.
		const std::uint32_t r = Vorn::Random().Next(0, DropChances);
		EventType type;
		if (r < NoDropBelow) {
			return;
		} else if (r < CarrotBelow) {
			type = EventType::CarrotCollectible;
		} else if (r < FastFireBelow) {
			type = EventType::FastFireCollectible;
		} else {
			type = EventType::GemCollectible;
		}
		Events::EventSpawner* spawner = (_level != nullptr ? _level->GetEventSpawner() : nullptr);
		if (spawner == nullptr) {
			return;
		}
		static constexpr std::uint8_t NoParams[EventParameterSize] = {};
		std::shared_ptr<ActorBase> drop =
			spawner->SpawnEvent(type, NoParams, Vorn::Vector3i(WholePixels(_position.X), WholePixels(_position.Y), std::int32_t(_renderer.GetLayer())));
		// A spawner was found only through a level, so `_level` needs no second test here.
		if (drop != nullptr) {
			_level->AddActor(std::move(drop));
		}
	}

	void EnemyBase::PlaceOnGround()
	{
		if (_level == nullptr) {
			return;
		}
		// The tests below start from `_hitbox`, so it must match the current position first.
		OnUpdateHitbox();
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);
		if (!_level->IsPositionEmpty(this, _hitbox, params, nullptr)) {
			// Stuck in the ground: the first upward try that frees it.
			for (std::int32_t i = FirstLift; i <= LastLift; i++) {
				// The tries rise by 8, 12, 16, 20, 24 and 28 pixels; if none succeeds, the loop
				// ends without lifting it.
				if (TryMoveByWithParams(params, 0.0f, -SettleStep * float(i))) {
					break;
				}
			}
			return;
		}
		for (std::int32_t i = 0; i < SettleSteps; i++) {
			Vorn::AABBf below = _hitbox;
			below.T += SettleStep;
			below.B += SettleStep;
			// Each step is tested before it is taken: with ground 10 pixels below, two steps are
			// made and the third is refused, leaving a gap of 2. With no ground in reach it ends
			// 40 pixels lower.
			if (!_level->IsPositionEmpty(this, below, params, nullptr)) {
				break;
			}
			// Box and position move together, or the next test would start from the wrong place.
			_hitbox = below;
			_position.Y += SettleStep;
			if (!GetState(ActorState::NoTreeProxy)) {
				_state |= ActorState::Moved;
			}
		}
	}

	bool EnemyBase::CanMoveToPosition(float offsetX)
	{
		if (_level == nullptr) {
			return false;
		}
		if (Events::EventMap* eventMap = _level->GetEventMap()) {
			std::uint8_t* params = nullptr;
			if (eventMap->GetEventByPosition(_position.X + offsetX, _position.Y, &params) == EventType::StopEnemy) {
				return false;
			}
		}

		// The state bits are changed only for the two box tests, so no return may be added between
		// here and the restore.
		const ActorState saved = _state;
		_state = (_state | ActorState::BoxOnlyCollisions) & ~ActorState::ShortTileProbe;
		Tiles::TileCollisionParams params;
		params.Downwards = true;
		Vorn::AABBf wall, ground;
		if (offsetX < 0.0f) {
			// The wall box ends 2 pixels above the feet so that the floor walked on does not count
			// as a wall. With the right edge at 100 and an offset of 4, the mirrored case spans
			// 100 to 112, and its ground box 102 to 112.
			wall = Vorn::AABBf(_hitbox.L - ProbeReach + offsetX, _hitbox.T, _hitbox.L, _hitbox.B - ProbeInset);
			ground = Vorn::AABBf(_hitbox.L - ProbeReach + offsetX, _hitbox.B, _hitbox.L - ProbeInset, _hitbox.B + ProbeReach);
		} else {
			wall = Vorn::AABBf(_hitbox.R, _hitbox.T, _hitbox.R + ProbeReach + offsetX, _hitbox.B - ProbeInset);
			ground = Vorn::AABBf(_hitbox.R + ProbeInset, _hitbox.B, _hitbox.R + ProbeReach + offsetX, _hitbox.B + ProbeReach);
		}
		bool allowed = false;
		if (_level->IsPositionEmpty(this, wall, params, nullptr)) {
			// A free ground box is an edge.
			allowed = !_level->IsPositionEmpty(this, ground, params, nullptr);
		}
		_state = saved;
		return allowed;
	}

	void EnemyBase::StartWalker(const WalkerStart& start)
	{
		SetHealthByDifficulty(start.BaseHealth);
		_scoreValue = start.Score;
		RequestMetadata(start.MetadataPath);
		SetFacingLeft(Vorn::Random().NextBool());
		SetAnimation(start.Walk);
		// The facing must be chosen before this, because ByFacing() takes the sign from it.
		_velocity.X = ByFacing(start.Speed);
		if (GetState(ActorState::Gravity) && GetState(ActorState::TileCollisions)) {
			PlaceOnGround();
		}
	}

	bool EnemyBase::TakeWalkerStep(float speed, bool& stuck)
	{
		// In the air the step is not tested and `stuck` keeps its value.
		if (!GetState(ActorState::Grounded) || !IsWalkerStepBlocked(stuck)) {
			return false;
		}
		SetFacingLeft(!IsFacingLeft());
		_velocity.X = ByFacing(speed);
		// `stuck` must outlive the frame in the caller: it tells the next refusal that turning has
		// already been tried.
		stuck = true;
		return true;
	}

	bool EnemyBase::IsWalkerStepBlocked(bool& stuck)
	{
		// Looks four frames of movement ahead: at a speed of 1.5 it tests 6 pixels. A free step
		// clears the flag, so a later obstacle makes the walker turn again.
		if (CanMoveToPosition(4.0f * _velocity.X)) {
			stuck = false;
			return false;
		}
		if (stuck) {
			// Refused twice in a row: a small step is climbed.
			MoveBy(Vorn::Vector2f(0.0f, -2.0f));
			// The flag stays set, so the walker keeps rising 2 pixels per refused call until the
			// way is free.
			return false;
		}
		return true;
	}

	Player* EnemyBase::FindFirstLivingPlayer(float minDistance, float maxDistance, bool maxInclusive)
	{
		if (_level == nullptr) {
			return nullptr;
		}
		for (Player* player : _level->GetPlayers()) {
			if (player == nullptr || player->_hitPoints < 1) {
				continue;
			}
			const float dx = player->_position.X - _position.X;
			const float dy = player->_position.Y - _position.Y;
			const float distance = std::sqrt(dx * dx + dy * dy);
			// The lower bound is strict: with a minimum of 0, a player exactly on the enemy's
			// position is passed over. The first match wins, even if a later player is nearer.
			if (distance > minDistance && (maxInclusive ? distance <= maxDistance : distance < maxDistance)) {
				return player;
			}
		}
		return nullptr;
	}

	std::int32_t EnemyBase::WholePixels(float value) noexcept
	{
		// The largest float below 2^31; casting anything beyond the int32 range would be
		// undefined. Only NaN differs from itself, which the next line uses.
		constexpr float limit = 2147483520.0f;
		return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
	}

	bool EnemyBase::ApplyStoredFloat(float& target, float value) noexcept
	{
		if (!std::isfinite(value)) {
			return false;
		}
		target = value;
		return true;
	}

	void EnemyBase::WarnRefusedState(const char* className) const
	{
		LOGW("The state of a {} holds values that are not numbers or unknown bits; they were left as they were", className);
	}

	bool EnemyBase::PerishAsEnemy(ActorBase* collider)
	{
		CreatePerishDebris(collider);
		if (_level != nullptr) {
			_level->PlayCommonSfx(CommonContent::Splat, Vorn::Vector3f(_position.X, _position.Y, 0.0f), 1.0f, 1.0f);
		}
		// The drop appears at the current position, so it comes before the base's dying handling.
		TryGenerateRandomDrop();
		if (_scoreValue != 0) {
			AddScoreToCollider(collider);
		}
		// Calls ActorBase directly, as the score step of EnemyBase::OnPerish() has already been
		// done above.
		return ActorBase::OnPerish(collider);
	}
}
