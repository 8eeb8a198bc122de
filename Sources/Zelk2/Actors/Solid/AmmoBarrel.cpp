/*
 * Fills a pushable barrel with ammunition on activation and leaves contact and breaking to the
 * shared barrel helpers.
 */
#include "Zelk2/Actors/Solid/AmmoBarrel.h"

namespace Zelk2::Actors::Solid
{
	bool AmmoBarrel::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddAmmoContent(details.EventParams);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::IdleState);
		return true;
	}

	bool AmmoBarrel::OnHandleCollision(ActorBase* other)
	{
		return HandleBarrelContact(*this, other, false);
	}

	bool AmmoBarrel::OnPerish(ActorBase* collider)
	{
		// Random ammunition is drawn only if nothing was stored, before the break.
		if (_content.empty()) {
			AddRandomAmmo();
		}
		return BreakAsBarrel(collider);
	}
}
