#include "Zelk2/Actors/Solid/AmmoCrate.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		/** The look of each weapon (parameter byte 0); the others, the Blaster and an empty crate among them, look generic. */
		constexpr KindMetadata MetadataPaths[] = {
			{1, "Object/Crate/AmmoBouncer"},
			{2, "Object/Crate/AmmoFreezer"},
			{3, "Object/Crate/AmmoSeeker"},
			{4, "Object/Crate/AmmoRF"},
			{5, "Object/Crate/AmmoToaster"},
			{6, "Object/Crate/AmmoTNT"},
			{7, "Object/Crate/AmmoPepper"},
			{8, "Object/Crate/AmmoElectro"},
		};
		constexpr Haxel::Containers::StringView FallbackPath = "Object/Crate/Generic";
		constexpr AnimState IdleState = AnimState(0);
	}

	void AmmoCrate::Preload(const ActorActivationDetails& details)
	{
		PreloadKindMetadata(details, 0, MetadataPaths, FallbackPath);
	}

	bool AmmoCrate::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddAmmoContent(details.EventParams);
		const std::uint8_t weapon = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		RequestMetadata(FindKindMetadata(MetadataPaths, weapon, FallbackPath));
		SetAnimation(IdleState);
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
