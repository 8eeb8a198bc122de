#pragma once

// How an enemy makes the actors it leaves or throws (a dragon's flames, a caterpillar's smoke
// rings, a turtle's shell, a flying lizard's copter, bombs and the lizard that falls off), the way
// the event spawner makes actors: one shared allocation, the activation, then the level takes it.

#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Actors::Enemies
{
	/**
		An actor of class `T` activated for `level` at `position` (z: the render layer), made for
		`eventType` with `params` (16 bytes or null), and handed to the level; null without a level.
	*/
	template<class T>
	std::shared_ptr<T> SpawnIntoLevel(ILevelHandler* level, const Vorn::Vector3i& position, EventType eventType, const std::uint8_t* params)
	{
		if (level == nullptr) {
			return nullptr;
		}
		static constexpr std::uint8_t NoParams[EventParameterSize] = {};
		std::shared_ptr<T> actor = std::make_shared<T>();
		ActorActivationDetails details;
		details.Level = level;
		details.Position = position;
		details.EventType = eventType;
		details.EventParams = (params != nullptr ? params : NoParams);
		actor->Initialize(details);
		level->AddActor(actor);
		return actor;
	}
}
