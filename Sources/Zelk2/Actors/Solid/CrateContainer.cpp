/*
 * Stores the event from its parameters in a pushable crate on activation; the inherited crate
 * helpers handle contact and, in Transition mode, the break.
 */
#include "Zelk2/Actors/Solid/CrateContainer.h"

namespace Zelk2::Actors::Solid
{
	bool CrateContainer::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddEventContent(details.EventParams);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleState);
		return true;
	}

	bool CrateContainer::OnHandleCollision(ActorBase* other)
	{
		return HandleCrateContact(other);
	}

	bool CrateContainer::OnPerish(ActorBase* collider)
	{
		return BreakAsCrate(collider, CrateBreak::Transition);
	}
}
