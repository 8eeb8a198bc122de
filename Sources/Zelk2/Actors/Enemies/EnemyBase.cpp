#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	void* EnemyBase::CastTo(std::uint64_t typeId)
	{
		return (typeId == TypeId ? this : ActorBase::CastTo(typeId));
	}
}
