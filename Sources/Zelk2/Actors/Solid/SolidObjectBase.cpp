/*
 * Makes an actor act as ground that can be pushed and that takes players along. OnUpdate runs the
 * base step, then, while `_pushTime` is above 0, calls Push and hands the distance really moved to
 * CarryRiders. A blocked or finished push releases the riders instead, so an object at rest keeps
 * no links. Links are written through SetCarrier, which also ends a vine hold.
 */
#include "Zelk2/Actors/Solid/SolidObjectBase.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** How far a push may lift the object over a step or slope, per frame. */
		constexpr float StepClimb = 2.0f;
		/** A rider that cannot follow is lifted by this much per try, up to this many tries in all. */
		constexpr float RiderLift = 0.5f;
		constexpr std::int32_t RiderTries = 8;
	}

	SolidObjectBase::SolidObjectBase() : _isOneWay(false), _isPushable(false), _pushSpeed(0.0f), _pushTime(0.0f)
	{
		SetState(ActorState::BlockedBySolids | ActorState::Solid | ActorState::BoxOnlyCollisions | ActorState::SolidsFromAboveOnly, true);
	}

	SolidObjectBase::~SolidObjectBase()
	{
		ReleaseRiders();
	}

	bool SolidObjectBase::Push(float timeMult, float speed)
	{
		if (_level == nullptr) {
			return false;
		}
		const float edge = (speed < 0.0f ? _hitbox.L : _hitbox.R);
		const float centre = (_hitbox.T + _hitbox.B) * 0.5f;
		// The probe is a 2 by 2 box on the leading edge at half height. A hitbox from 100 to 130
		// across and 50 to 80 down, pushed right, is probed at 129 to 131 and 64 to 66.
		const Vorn::AABBf front(edge - 1.0f, centre - 1.0f, edge + 1.0f, centre + 1.0f);
		Tiles::TileCollisionParams params;
		params.Downwards = (_velocity.Y >= 0.0f);

		// Whatever stands directly in front blocks the push, also a solid beside the object.
		const bool fromAboveOnly = GetState(ActorState::SolidsFromAboveOnly);
		SetState(ActorState::SolidsFromAboveOnly, false);
		const bool frontEmpty = _level->IsPositionEmpty(this, front, params, nullptr);
		// Restored before the early return, so that a blocked push does not leave the flag changed
		// and the moves below use it as it was.
		SetState(ActorState::SolidsFromAboveOnly, fromAboveOnly);
		if (!frontEmpty) {
			return false;
		}
		if (TryMoveByWithParams(params, speed * timeMult, 0.0f)) {
			return true;
		}
		// Tried only after the level move failed; negative Y is upwards.
		return TryMoveByWithParams(params, speed * timeMult, -StepClimb * timeMult);
	}

	void SolidObjectBase::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		// Taken after the base step, so the riders are moved by the push alone.
		const Vorn::Vector2f reference = _position;

		if (_pushTime > 0.0f) {
			// Frozen, the object still moves when pushed, but the push does not wear off.
			if (!(_freezeFrames > 0.0f)) {
				_pushTime -= timeMult;
			}
			// The push still runs in the update in which the time runs out: 0.5 left at a
			// `timeMult` of 1 becomes -0.5, the object moves once more, and the check below then
			// releases the riders.
			if (!Push(timeMult, _pushSpeed)) {
				_pushTime = 0.0f;
				ReleaseRiders();
				return;
			}
		}
		if (!(_pushTime > 0.0f)) {
			ReleaseRiders();
			return;
		}
		CarryRiders(timeMult, _position.X - reference.X, _position.Y - reference.Y);
	}

	void SolidObjectBase::ReleaseRiders()
	{
		if (_level == nullptr) {
			return;
		}
		for (Player* player : _level->GetPlayers()) {
			if (player != nullptr && player->_carryingObject == this) {
				SetCarrier(*player, nullptr);
			}
		}
	}

	void SolidObjectBase::SetCarrier(Player& player, ActorBase* carrier)
	{
		player._carryingObject = carrier;
		if (player._suspendType == Player::SuspendType::SwingingVine) {
			player.SetState(ActorState::Gravity, true);
			player._suspendType = Player::SuspendType::None;
			player._renderer.SetRotation(0.0f);
			player.RefreshAnimation();
		}
	}

	void SolidObjectBase::CarryRiders(float timeMult, float dx, float dy)
	{
		const Vorn::AABBf& box = _hitbox;
		for (Player* player : _level->GetPlayers()) {
			if (player == nullptr) {
				continue;
			}
			const Vorn::AABBf& rider = player->_hitbox;
			if (player->_carryingObject == this) {
				// Staying on allows a gap of 2 pixels, stepping on only 1, so a rider near the
				// edge of contact does not flicker. With the top at 100, a rider whose bottom is
				// at 98.5 stays, but a new player there is not taken on.
				const bool stays = rider.R >= box.L && rider.B >= box.T - 2.0f && box.R >= rider.L && box.B >= rider.T &&
								   player->GetState(ActorState::Gravity);
				if (!stays) {
					SetCarrier(*player, nullptr);
					continue;
				}
				Tiles::TileCollisionParams params;
				params.Downwards = (player->_velocity.Y >= 0.0f);
				Vorn::Vector2f target = player->_position + Vorn::Vector2f(dx, dy);
				bool moved = false;
				// At a `timeMult` of 1 the tries lift the target by 0, 0.5, 1 and so on up to 3.5
				// pixels.
				for (std::int32_t i = 0; i < RiderTries && !moved; i++) {
					moved = player->TryMoveTo(target, 0, params);
					target.Y -= RiderLift * timeMult;
				}
				if (!moved) {
					player->TryMoveBy(Vorn::Vector2f(0.0f, dy));
				}
				// The move may have changed the link, and one that now points to another object is
				// left alone.
				if (player->_carryingObject == this || player->_carryingObject == nullptr) {
					SetCarrier(*player, this);
					player->_canDoubleJump = true;
				}
			} else {
				// The speed test keeps off a player rising faster than the object, such as one
				// jumping through it.
				const bool steps = rider.R >= box.L && rider.B >= box.T - 1.0f && box.R >= rider.L && box.B >= rider.T &&
								   player->_velocity.Y >= timeMult * dy && !player->_inWater &&
								   player->_activeModifier == Player::Modifier::None && player->_carryingObject == nullptr;
				if (steps) {
					SetCarrier(*player, this);
					player->_canDoubleJump = true;
				}
			}
		}
	}
}
