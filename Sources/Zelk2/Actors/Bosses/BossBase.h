#pragma once

// The base of every boss: the fight's hooks the level calls (start, drop, a player's death) and the
// boss's health scaled by the number of players in Reforged gameplay.

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Bosses
{
	/**
		Never made by itself. A boss is never deactivated for being far from the players and never
		recorded in the level's saved states; the level keeps the active one (ILevelHandler). Main thread.
	*/
	class BossBase : public Enemies::EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BossBase, EnemyBase)

		bool CanBeDeactivated() override;
		bool IsCreatedByEvent() override;
		/** In Reforged gameplay the base grows by half of itself for each player beyond the first, up to 20 more; then the difficulty. */
		void SetHealthByDifficulty(std::int32_t baseHealth) override;

		/** The level starts the fight; true when the boss accepted it. */
		virtual bool OnActivatedBoss();
		/** The boss is being dropped (a player died, or the level returned to a checkpoint). */
		virtual void OnDeactivatedBoss();
		/**
			`player` died during the fight. A boss made by an event tile frees that tile, so that it spawns a
			fresh boss when the players come near again, removes itself and answers true: the level forgets
			it. Any other boss stays and answers false.
		*/
		virtual bool OnPlayerDied(Player* player);

	protected:
		/** Shows the whole level text `textId`, translated when the catalog has it. */
		void ShowEndText(std::uint8_t textId);
	};
}
