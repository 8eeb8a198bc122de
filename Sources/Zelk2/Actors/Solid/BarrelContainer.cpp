#include "Zelk2/Actors/Solid/BarrelContainer.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer"};
		constexpr AnimState IdleState = AnimState(0);
	}

	void BarrelContainer::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}

	bool BarrelContainer::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddEventContent(details.EventParams);
		RequestMetadata(MetadataPaths[0]);
		SetAnimation(IdleState);
		return true;
	}

	bool BarrelContainer::OnHandleCollision(ActorBase* other)
	{
		return HandleBarrelContact(*this, other, false);
	}

	bool BarrelContainer::OnPerish(ActorBase* collider)
	{
		return BreakAsBarrel(collider);
	}
}
