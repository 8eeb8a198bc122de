/*
 * Steers a flying enemy by its velocity alone: each frame it first moves by the velocity left from
 * the frame before, then adjusts it for the next. The first player in the list who passes the
 * tests decides the steering and ends the search, even if another is nearer. With nobody to chase,
 * the velocity fades.
 */
#include "Zelk2/Actors/Enemies/Sparks.h"

#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <cmath>

namespace Zelk2::Actors::Enemies
{
	namespace
	{
		constexpr std::int32_t BaseHealth = 1;
		constexpr std::uint32_t Score = 100;
		constexpr float SightDistance = 180.0f;
		/** Within this distance of its player it keeps its speed. */
		constexpr float CloseDistance = 100.0f;
		constexpr float MediumChase = 5.0f;
		constexpr float HardChase = 4.0f;
		constexpr float OtherChase = 2.0f;
		constexpr float SpeedKeep = 0.96f;
	}

	Sparks::Sparks() = default;

	Sparks::~Sparks() = default;

	bool Sparks::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::TileCollisions, false);
		SetHealthByDifficulty(BaseHealth);
		_scoreValue = Score;
		RequestMetadata(Content::MetadataPaths[0]);
		SetFacingLeft(true);
		SetAnimation(Content::Idle);
		return true;
	}

	void Sparks::OnUpdate(float timeMult)
	{
		if (StartFrameWithoutMovement(timeMult)) {
			return;
		}

		Tiles::TileCollisionParams params;
		TryMoveTo(_velocity * timeMult, 0x03, params);

		// The share of the speed gap closed this frame: 0.04 at timeMult 1, and the same in total
		// when a frame is split in two.
		const float ease = 1.0f - std::pow(SpeedKeep, timeMult);
		if (_level != nullptr) {
			for (Player* player : _level->GetPlayers()) {
				if (player == nullptr || player->_hitPoints < 1 || player->GetState(ActorState::Invulnerable)) {
					continue;
				}
				const float dx = player->_position.X - _position.X;
				const float dy = player->_position.Y - _position.Y;
				const float d = std::sqrt(dx * dx + dy * dy);
				// A player under water is out of its reach.
				if (!(d <= SightDistance) || !(_level->GetWaterLevel() > player->_position.Y)) {
					// Written as negated tests, so a distance that is not a number is skipped too.
					// Y grows downwards, hence a surface value above the player's Y means the
					// player is out of the water.
					continue;
				}
				// Returning here also skips the fading below, and leaves d above 100 for the
				// divisions.
				if (d <= CloseDistance) {
					return;
				}
				const std::uint8_t difficulty = _level->GetDifficulty();
				const float chase = (difficulty == 2 ? MediumChase : (difficulty == 3 ? HardChase : OtherChase));
				// On Hard, with the player straight to the right and the spark at rest, one frame
				// at timeMult 1 gives 4 * 0.04 = 0.16.
				_velocity.X += (dx / d * chase - _velocity.X) * ease;
				_velocity.Y += (dy / d * chase - _velocity.Y) * ease;
				SetFacingLeft(_velocity.X >= 0.0f);
				return;
			}
		}
		// At timeMult 1 this keeps 96% of the speed, so it halves in about 17 frames.
		_velocity.X -= _velocity.X * ease;
		_velocity.Y -= _velocity.Y * ease;
	}

	bool Sparks::OnPerish(ActorBase* collider)
	{
		return PerishAsEnemy(collider);
	}
}
