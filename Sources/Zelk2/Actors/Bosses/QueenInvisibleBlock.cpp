#include "Zelk2/Actors/Bosses/QueenInvisibleBlock.h"

#include <climits>

namespace Zelk2::Actors::Bosses
{
	bool Queen::InvisibleBlock::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		_hitPoints = INT_MAX;
		SetState(ActorState::TileCollisions, false);
		SetState(ActorState::Solid | ActorState::BoxOnlyCollisions, true);
		RequestMetadata(Queen::Assets::MetadataPaths[0]);
		SetAnimation(Queen::Assets::Idle);
		_renderer.SetVisitEnabled(false);
		return true;
	}

	void Queen::InvisibleBlock::OnUpdate(float timeMult)
	{
		static_cast<void>(timeMult);
	}
}
