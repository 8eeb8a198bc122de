#include "Zelk2/Actors/Bosses/BossBase.h"

namespace Zelk2::Actors::Bosses
{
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
