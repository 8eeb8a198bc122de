/*
 * Fills a pushable crate with ammunition and picks its look by weapon, leaving contact and
 * breaking to the inherited crate helpers.
 */
#include "Zelk2/Actors/Solid/AmmoCrate.h"

namespace Zelk2::Actors::Solid
{
	void AmmoCrate::Preload(const ActorActivationDetails& details)
	{
		// Byte 0 also picks the look in OnActivated, so both must agree.
		PreloadKindMetadata(details, 0, Content::MetadataPaths, Content::FallbackPath);
	}

	bool AmmoCrate::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddAmmoContent(details.EventParams);
		// Null parameters count as weapon 0, which has no entry and gets FallbackPath; 3 gives
		// AmmoSeeker.
		const std::uint8_t weapon = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(Content::MetadataPaths, weapon, Content::FallbackPath));
		SetAnimation(Content::IdleState);
		return true;
	}

	bool AmmoCrate::OnHandleCollision(ActorBase* other)
	{
		return HandleCrateContact(other);
	}

	bool AmmoCrate::OnPerish(ActorBase* collider)
	{
		return BreakAsCrate(collider, CrateBreak::Ammo);
	}
}
