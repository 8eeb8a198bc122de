/*
 * Fills the base's list with gems at activation; contact follows the shared crate rules, and the
 * gems come out as the break transition starts.
 */
#include "Zelk2/Actors/Solid/GemCrate.h"

namespace Zelk2::Actors::Solid
{
	bool GemCrate::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddGemContent(details.EventParams);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleState);
		return true;
	}

	bool GemCrate::OnHandleCollision(ActorBase* other)
	{
		return HandleCrateContact(other);
	}

	bool GemCrate::OnPerish(ActorBase* collider)
	{
		return BreakAsCrate(collider, CrateBreak::Transition);
	}
}
