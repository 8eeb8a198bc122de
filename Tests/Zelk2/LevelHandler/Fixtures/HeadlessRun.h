#pragma once

// What a level run without a window needs beside the level itself, shared by the level's tests, its
// fuzz target and its benchmarks (no test framework here): a root controller that does nothing (the
// multiplayer tests' one, `MultiplayerTesting::NullRootController`), and a player that walks by its
// input axes, breaking what its walk may break and picking up what it meets (`WalkingPlayer`).

#include "../../Multiplayer/Fixtures/NullRootController.h"

#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/LevelHandler/ILevelHandler.h>
#include <Zelk2/LevelInitialization.h>
#include <Zelk2/Tiles/TileCollisionParams.h>

#include <cmath>
#include <memory>

namespace Fixtures
{
	/**
		A player that walks 3 pixels a frame at full deflection of its axes wherever the level finds
		the space free, breaking on the way the tiles its speed, stomps, touch and a weak shot may
		break; whatever actor made for an event it meets perishes, so that generators spawn again.
	*/
	class WalkingPlayer : public Zelk2::Actors::Player
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			const bool result = Player::OnActivated(details);
			SetState(Zelk2::Actors::ActorState::BoxOnlyCollisions, true);
			UpdateHitbox();
			return result;
		}

		void OnUpdate(float timeMult) override
		{
			_velocity = Vorn::Vector2f(_level->GetHorizontalAxis(this), _level->GetVerticalAxis(this)) * 3.0f;
			const Vorn::Vector2f step = _velocity * timeMult;
			if (step.X == 0.0f && step.Y == 0.0f) {
				return;
			}
			Zelk2::Tiles::TileCollisionParams params;
			params.DestructType = Zelk2::Tiles::TileDestructType::Speed | Zelk2::Tiles::TileDestructType::Special |
				Zelk2::Tiles::TileDestructType::Collapse | Zelk2::Tiles::TileDestructType::Weapon;
			params.WeaponStrength = 1;
			params.Speed = std::fabs(step.X) + std::fabs(step.Y);
			params.Downwards = step.Y > 0.0f;
			const Vorn::AABBf box(_hitbox.L + step.X, _hitbox.T + step.Y, _hitbox.R + step.X, _hitbox.B + step.Y);
			if (_level->IsPositionEmpty(this, box, params, nullptr)) {
				_position = _position + step;
				UpdateHitbox();
				SetState(Zelk2::Actors::ActorState::Moved, true);
			}
		}

		bool OnHandleCollision(ActorBase* other) override
		{
			if (other->_eventType == Zelk2::EventType::Empty) {
				return false;
			}
			other->_hitPoints = 0;
			other->SetState(Zelk2::Actors::ActorState::Destroyed, true);
			return true;
		}

	private:
		void UpdateHitbox()
		{
			_hitbox = Vorn::AABBf(_position.X - 10.0f, _position.Y - 20.0f, _position.X + 10.0f, _position.Y + 7.0f);
		}
	};
}
