#include "Zelk2/Actors/Environment/Bird.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/Weapons/BlasterShot.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float StartCooldown = 60.0f;
		/** Where the bird keeps itself: this far behind its player and this far above. */
		constexpr float FollowBehind = 55.0f;
		constexpr float FollowAbove = 50.0f;
		/** The share of the way to its place the bird closes in a frame. */
		constexpr float FollowRate = 0.02f;
		/** A bird sent away flies this fast sideways and rises this fast, growing by this much a frame. */
		constexpr float LeaveSpeedX = 8.0f;
		constexpr float LeaveSpeedY = 1.0f;
		constexpr float LeaveGrowth = 0.014f;
		/** The second shot of a volley climbs (or drops, facing left) by this angle. */
		constexpr float SecondShotAngle = 0.18f;
		/** The shots appear just behind the bird. */
		constexpr std::int32_t ShotLayerBelow = 2;
		/** A dive lasts this many frames for every pixel to the enemy: at the dive's speed 1.2 times the way. */
		constexpr float DiveFramesPerPixel = 0.2f;
		/** A dive at an enemy right where the bird is heads straight ahead for one frame. */
		constexpr float ShortestDive = 1.0f;
		constexpr std::int32_t PeckDamage = 1;
		constexpr float FireGain = 0.5f;
		constexpr float FlyGain = 0.3f;
		/** Half the side of the box that must be free of walls for the bird to fire. */
		constexpr float ClearanceHalf = 2.0f;

		/** A coordinate truncated to whole pixels, kept inside the int32 range (0 for one that is not a number). */
		std::int32_t wholePixels(float value) noexcept
		{
			constexpr float limit = 2147483520.0f;
			return (value == value ? std::int32_t(std::clamp(value, -limit, limit)) : 0);
		}
	}

	Bird::Bird() : _type(ShootingKind), _player(nullptr), _cooldown(StartCooldown), _diveTime(0.0f) {}

	Bird::~Bird() = default;

	void Bird::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, Content::MetadataPaths, {});
	}

	bool Bird::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::ActorCollisions | ActorState::TileCollisions, false);
		SetState(ActorState::BoxOnlyCollisions | ActorState::KeepOnCheckpointReturn, true);
		_type = p[0];
		_player = nullptr;
		if (_level != nullptr) {
			for (Player* player : _level->GetPlayers()) {
				if (player != nullptr && player->_playerIndex == std::int32_t(p[1])) {
					_player = player;
					break;
				}
			}
		}
		const Haxel::Containers::StringView path = FindKindMetadata(Content::MetadataPaths, _type, {});
		if (!path.empty()) {
			RequestMetadata(path);
		}
		SetAnimation(Content::Flying);
		return true;
	}

	void Bird::OnUpdate(float timeMult)
	{
		if (_player == nullptr) {
			if (_cooldown <= 0.0f) {
				Perish();
				return;
			}
			_cooldown -= timeMult;
			MoveBy(Vorn::Vector2f((IsFacingLeft() ? -LeaveSpeedX : LeaveSpeedX) * timeMult, -LeaveSpeedY * timeMult));
			const Vorn::Vector2f scale = _renderer.GetScale();
			_renderer.SetScale(Vorn::Vector2f(scale.X + LeaveGrowth * timeMult, scale.Y + LeaveGrowth * timeMult));
			return;
		}

		if (_type == DivingKind && _diveTime > 0.0f) {
			MoveBy(_velocity * timeMult);
			_diveTime -= timeMult;
			if (_diveTime <= 0.0f) {
				EndDive();
			}
		} else {
			const Player& player = *_player;
			const Vorn::Vector2f target =
				player._position + Vorn::Vector2f(player.IsFacingLeft() ? FollowBehind : -FollowBehind, -FollowAbove);
			if (player.IsFacingLeft() != IsFacingLeft()) {
				SetFacingLeft(player.IsFacingLeft());
				_cooldown = TurnCooldown;
			}
			Tiles::TileCollisionParams params;
			params.Downwards = (_velocity.Y >= 0.0f);
			TryMoveTo(_position + (target - _position) * (FollowRate * timeMult), 0x02, params);
		}

		if (_cooldown > 0.0f) {
			_cooldown -= timeMult;
			return;
		}
		if (_level != nullptr) {
			// Every enemy in range is attacked in the same frame: the search never stops early.
			_level->ForEachActorInRadius(_position.X, _position.Y, AttackRadius, [this](ActorBase* actor) {
				Attack(actor);
				return true;
			});
		}
	}

	void Bird::Attack(ActorBase* target)
	{
		if (target == nullptr || target == this || target->CastTo(TypeIds::EnemyBase) == nullptr) {
			return;
		}
		// Only what lies in front of the bird.
		if (IsFacingLeft() ? target->_position.X > _position.X : target->_position.X < _position.X) {
			return;
		}
		if (_type == ShootingKind) {
			if (_level == nullptr) {
				return;
			}
			Tiles::TileCollisionParams params;
			params.DestructType = Tiles::TileDestructType::None;
			params.Downwards = true;
			// A bird inside a wall holds its fire: the shots would start in the tiles.
			SetState(ActorState::TileCollisions, true);
			const Vorn::AABBf box(_position.X - ClearanceHalf, _position.Y - ClearanceHalf, _position.X + ClearanceHalf, _position.Y + ClearanceHalf);
			const bool clear = _level->IsPositionEmpty(this, box, params, nullptr);
			SetState(ActorState::TileCollisions, false);
			if (clear) {
				FireVolley();
			}
		} else if (_type == DivingKind) {
			StartDive(target->_position);
		}
	}

	void Bird::FireVolley()
	{
		// The shots are the player's: what they break and kill scores for it.
		std::shared_ptr<ActorBase> owner = (_player != nullptr ? _player->weak_from_this().lock() : nullptr);
		const bool left = IsFacingLeft();
		const float angles[] = {0.0f, left ? -SecondShotAngle : SecondShotAngle};
		for (float angle : angles) {
			std::shared_ptr<Weapons::BlasterShot> shot = std::make_shared<Weapons::BlasterShot>();
			const std::uint8_t params[EventParameterSize] = {};
			ActorActivationDetails details;
			details.Level = _level;
			details.Position = Vorn::Vector3i(wholePixels(_position.X), wholePixels(_position.Y),
				std::max(std::int32_t(_renderer.GetLayer()) - ShotLayerBelow, 0));
			details.EventParams = params;
			shot->Initialize(details);
			shot->OnFire(owner, _position, _velocity, left, angle);
			_level->AddActor(std::move(shot));
		}
		PlaySfxAtPosition(Content::Fire, FireGain);
		_cooldown = ShotCooldown;
	}

	void Bird::StartDive(const Vorn::Vector2f& target)
	{
		const Vorn::Vector2f way = target - _position;
		const float distance = std::sqrt(way.X * way.X + way.Y * way.Y);
		if (distance > 0.0f && std::isfinite(distance)) {
			_velocity = way * (DiveSpeed / distance);
			_diveTime = distance * DiveFramesPerPixel;
		} else {
			// An enemy right where the bird is gives no direction: the bird dives straight ahead.
			_velocity = Vorn::Vector2f(IsFacingLeft() ? -DiveSpeed : DiveSpeed, 0.0f);
			_diveTime = ShortestDive;
		}
		SetAnimation(Content::Diving);
		_renderer.SetRotation(std::atan2(_velocity.Y, _velocity.X) + (IsFacingLeft() ? std::numbers::pi_v<float> : 0.0f));
		_cooldown = DiveCooldown;
		SetState(ActorState::ActorCollisions, true);
	}

	void Bird::EndDive()
	{
		SetAnimation(Content::Flying);
		SetState(ActorState::ActorCollisions, false);
		_diveTime = 0.0f;
		_renderer.SetRotation(0.0f);
	}

	bool Bird::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (_diveTime > 0.0f && !other->GetState(ActorState::Invulnerable) && other->CastTo(TypeIds::EnemyBase) != nullptr) {
			other->DecreaseHealth(PeckDamage, this);
			EndDive();
			return true;
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	void Bird::OnAnimationFinished()
	{
		ForceCancelTransition();
		PlaySfxAtPosition(Content::Fly, FlyGain);
	}
}
