/*
 * Fills the base's list with gems at activation and hands contact and breaking to the shared
 * barrel rules, whose break then releases that list.
 */
#include "Zelk2/Actors/Solid/GemBarrel.h"

namespace Zelk2::Actors::Solid
{
	bool GemBarrel::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddGemContent(details.EventParams);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleState);
		return true;
	}

	bool GemBarrel::OnHandleCollision(ActorBase* other)
	{
		return HandleBarrelContact(*this, other, true);
	}

	bool GemBarrel::OnPerish(ActorBase* collider)
	{
		return BreakAsBarrel(collider);
	}
}
