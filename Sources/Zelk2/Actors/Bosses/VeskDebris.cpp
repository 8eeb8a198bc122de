/*
 * Tosses a loose piece against its facing direction and lets it drop with collisions switched off,
 * so its own countdown has to end it.
 */
#include "Zelk2/Actors/Bosses/VeskDebris.h"

#include "Zelk2/Tiles/TileCollisionParams.h"

#include <climits>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		/** Thrown backwards and up. */
		constexpr float ThrowSpeedX = 3.5f;
		constexpr float ThrowSpeedY = -2.0f;
	}

	Vesk::Debris::Debris() : _timeLeft(Lifetime) {}

	bool Vesk::Debris::OnActivated(const ActorActivationDetails& details)
	{
		SetFacingLeft(details.EventParams != nullptr && details.EventParams[0] != 0);
		_velocity = Vorn::Vector2f(IsFacingLeft() ? ThrowSpeedX : -ThrowSpeedX, ThrowSpeedY);
		SetState(ActorState::Freezable | ActorState::TileCollisions | ActorState::ActorCollisions | ActorState::BlockedBySolids, false);
		SetState(ActorState::Invulnerable | ActorState::BoxOnlyCollisions, true);
		_hitPoints = INT_MAX;
		_timeLeft = Lifetime;
		RequestMetadata(Vesk::Content::MetadataPaths[0]);
		SetAnimation(Vesk::Content::DebrisLook);
		return true;
	}

	void Vesk::Debris::OnUpdate(float timeMult)
	{
		Tiles::TileCollisionParams params;
		// Read before the move: false while the piece still rises from its starting -2, true once
		// the Y speed reaches 0.
		params.Downwards = (_velocity.Y >= 0.0f);
		UpdateMovement(timeMult, params);
		CountDownFrozen(timeMult);
		// Scaled by timeMult: at 2, the 600 frames run out after 300 updates.
		_timeLeft -= timeMult;
		if (_timeLeft <= 0.0f) {
			Perish(nullptr);
		}
	}
}
