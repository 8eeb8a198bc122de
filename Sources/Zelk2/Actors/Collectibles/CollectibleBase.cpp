#include "Zelk2/Actors/Collectibles/CollectibleBase.h"

namespace Zelk2::Actors::Collectibles
{
	void* CollectibleBase::CastTo(std::uint64_t typeId)
	{
		return (typeId == TypeId ? this : ActorBase::CastTo(typeId));
	}
}
