#include "Zelk2/Actors/Solid/CrateContainer.h"

namespace Zelk2::Actors::Solid
{
	namespace
	{
		constexpr Haxel::Containers::StringView MetadataPaths[] = {"Object/Crate/Generic"};
		constexpr AnimState IdleState = AnimState(0);
	}

	void CrateContainer::Preload(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		PreloadMetadataPaths(MetadataPaths);
	}

	bool CrateContainer::OnActivated(const ActorActivationDetails& details)
	{
		_isPushable = true;
		AddEventContent(details.EventParams);
		RequestMetadata(MetadataPaths[0]);
		SetAnimation(IdleState);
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
