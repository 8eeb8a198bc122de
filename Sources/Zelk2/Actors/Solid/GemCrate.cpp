#include "Zelk2/Actors/Solid/GemCrate.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Crate/Generic", "Collectible/Gems"};
		constexpr AnimState IdleState = AnimState(0);
	}

	void GemCrate::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}

	bool GemCrate::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddGemContent(details.EventParams);
		RequestMetadata(MetadataPaths[0]);
		SetAnimation(IdleState);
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
