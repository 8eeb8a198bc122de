#include "Zelk2/Actors/Environment/IceBlock.h"

namespace Zelk2::Actors::Environment
{
	IceBlock::IceBlock() : _timeLeft(0.0f) {}

	bool IceBlock::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		SetState(ActorState::Gravity | ActorState::TileCollisions | ActorState::Freezable, false);
		SetState(ActorState::BoxOnlyCollisions, true);
		// Until the block's metadata gives its box: one tile around its position.
		_hitbox = Vorn::AABBf(_position.X - 16.0f, _position.Y - 16.0f, _position.X + 16.0f, _position.Y + 16.0f);
		return true;
	}
}
