#include "Zelk2/Actors/Bosses/BossBase.h"

namespace Zelk2::Actors::Bosses
{
	void* BossBase::CastTo(std::uint64_t typeId)
	{
		return (typeId == TypeId ? this : EnemyBase::CastTo(typeId));
	}

	bool BossBase::OnActivatedBoss()
	{
		return true;
	}

	void BossBase::OnDeactivatedBoss() {}

	bool BossBase::OnPlayerDied(Player* player)
	{
		static_cast<void>(player);
		return false;
	}
}
