/*
 * Sets up a solid box that is not drawn and ignores tiles; its update leaves out the base class's,
 * so no velocity or gravity is applied to it there.
 */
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
		RequestMetadata(Queen::Content::MetadataPaths[0]);
		SetAnimation(Queen::Content::Idle);
		_renderer.SetVisitEnabled(false);
		return true;
	}

	void Queen::InvisibleBlock::OnUpdate(float timeMult)
	{
		static_cast<void>(timeMult);
	}
}
