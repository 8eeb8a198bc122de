/*
 * Stores the event from its parameters in a pushable barrel on activation, then hands contact and
 * breaking to the shared barrel helpers.
 */
#include "Zelk2/Actors/Solid/BarrelContainer.h"

namespace Zelk2::Actors::Solid
{
	bool BarrelContainer::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddEventContent(details.EventParams);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleState);
		return true;
	}

	bool BarrelContainer::OnHandleCollision(ActorBase* other)
	{
		return HandleBarrelContact(*this, other, false);
	}

	bool BarrelContainer::OnPerish(ActorBase* collider)
	{
		// Nothing is added here, even when the content is empty.
		return BreakAsBarrel(collider);
	}
}
