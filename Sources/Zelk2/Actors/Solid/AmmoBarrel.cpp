#include "Zelk2/Actors/Solid/AmmoBarrel.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/BarrelContainer"};
		constexpr AnimState IdleState = AnimState(0);
	}

	void AmmoBarrel::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}

	bool AmmoBarrel::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddAmmoContent(details.EventParams);
		RequestMetadata(MetadataPaths[0]);
		SetAnimation(IdleState);
		return true;
	}

	bool AmmoBarrel::OnHandleCollision(ActorBase* other)
	{
		return HandleBarrelContact(*this, other, false);
	}

	bool AmmoBarrel::OnPerish(ActorBase* collider)
	{
		if (_content.empty()) {
			AddRandomAmmo();
		}
		return BreakAsBarrel(collider);
	}
}
