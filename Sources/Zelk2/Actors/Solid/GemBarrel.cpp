#include "Zelk2/Actors/Solid/GemBarrel.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer", "Collectible/Gems"};
		constexpr AnimState IdleState = AnimState(0);
	}

	void GemBarrel::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}

	bool GemBarrel::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddGemContent(details.EventParams);
		RequestMetadata(MetadataPaths[0]);
		SetAnimation(IdleState);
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
