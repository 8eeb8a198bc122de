/*
 * Supplies the default behaviour a boss inherits: refusing deactivation, scaling its health, and
 * leaving the level when a player dies. The scaled health is handed on to EnemyBase. The death
 * path goes through the event map first, then the OnDeactivatedBoss hook, and marks the actor
 * Destroyed last.
 */
#include "Zelk2/Actors/Bosses/BossBase.h"

#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Bosses
{
	namespace
	{
		/** Each player beyond the first adds half of the base health, up to this many players. */
		constexpr std::int32_t MaxExtraPlayers = 20;
		constexpr float HealthPerExtraPlayer = 0.5f;
	}

	bool BossBase::CanBeDeactivated()
	{
		return false;
	}

	bool BossBase::IsCreatedByEvent()
	{
		return false;
	}

	void BossBase::SetHealthByDifficulty(std::int32_t baseHealth)
	{
		std::int32_t health = baseHealth;
		if (_level != nullptr && _level->IsReforged()) {
			// The size is made signed before the subtraction, so an empty player list gives -1,
			// clamped to 0, and not a huge unsigned number. With a base of 42, four players give
			// 42 * 2.5 = 105.
			const std::int32_t extra = std::clamp(std::int32_t(_level->GetPlayers().size()) - 1, 0, MaxExtraPlayers);
			health = std::int32_t(std::trunc(float(baseHealth) * (1.0f + HealthPerExtraPlayer * float(extra))));
		}
		EnemyBase::SetHealthByDifficulty(health);
	}

	bool BossBase::OnActivatedBoss()
	{
		return true;
	}

	void BossBase::OnDeactivatedBoss() {}

	bool BossBase::OnPlayerDied(Player* player)
	{
		static_cast<void>(player);
		if (!GetState(ActorState::FromEventTile | ActorState::FromGenerator)) {
			return false;
		}
		if (Events::EventMap* eventMap = (_level != nullptr ? _level->GetEventMap() : nullptr)) {
			if (GetState(ActorState::FromGenerator)) {
				eventMap->ResetGenerator(_eventTile.X, _eventTile.Y);
			}
			eventMap->DeactivateEvent(_eventTile.X, _eventTile.Y);
		}
		OnDeactivatedBoss();
		SetState(ActorState::Destroyed | ActorState::BoxOnlyCollisions, true);
		return true;
	}

	void BossBase::ShowEndText(std::uint8_t textId)
	{
		if (_level != nullptr) {
			_level->ShowLevelText(_level->GetLevelText(textId, -1, 0));
		}
	}
}
