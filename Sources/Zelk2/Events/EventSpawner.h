#pragma once

// Turns an event type with its parameters into an actor: one registry of every event type that
// becomes an actor, each with its class's creator and preload. Every actor a level's events,
// generators, containers, drops, saved states or peers create passes through here.

#include "Vorn/Base/HashMap.h"
#include "Vorn/Primitives/Vector3.h"
#include "Zelk2/Actors/ActorActivationDetails.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/EventType.h"

#include <cstdint>
#include <memory>

namespace Zelk2
{
	class ILevelHandler;
}

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Events
{
	/**
		Owned by the level handler, which it reaches back through. The registry is filled once by
		the constructor; spawning needs one lookup and the actor's own allocation. Neither spawning
		operation adds the actor to the level: the caller hands it to ILevelHandler::AddActor().
		Main thread.
	*/
	class EventSpawner
	{
	public:
		/** Makes, activates and returns the actor of one class; empty when nothing was made. */
		using CreateFunction = std::shared_ptr<Actors::ActorBase> (*)(const Actors::ActorActivationDetails& details);
		/** Requests the metadata the class will need; reads only the parameters of the details. */
		using PreloadFunction = void (*)(const Actors::ActorActivationDetails& details);

		/** One entry of the registry; either function may be null. */
		struct SpawnableEvent
		{
			CreateFunction Create;
			PreloadFunction Preload;
		};

		/** Registers every event type that becomes an actor. */
		explicit EventSpawner(ILevelHandler* levelHandler);

		EventSpawner(const EventSpawner&) = delete;
		EventSpawner& operator=(const EventSpawner&) = delete;

		/** The actor of `type` at `pos` (x, y, render layer) without extra state bits; empty for a type without a creator. */
		std::shared_ptr<Actors::ActorBase> SpawnEvent(EventType type, const std::uint8_t* params, const Vorn::Vector3i& pos);
		/** The same with `flags` added to the actor's state. */
		std::shared_ptr<Actors::ActorBase> SpawnEventWithState(EventType type, const std::uint8_t* params, Actors::ActorState flags,
			const Vorn::Vector3i& pos);
		/** Runs the preload of `type` with the parameters alone (position, state and type 0); nothing for an unregistered type. */
		void PreloadEvent(EventType type, const std::uint8_t* params);

		/** Adds or replaces the entry of `type`. */
		void RegisterSpawnable(EventType type, CreateFunction create, PreloadFunction preload);
		/** The entry of `type`, or null. */
		const SpawnableEvent* FindSpawnable(EventType type) const;
		/** How many types are registered. */
		std::size_t GetSpawnableCount() const noexcept
		{
			return _spawnableEvents.size();
		}

		/** The creator of class `T`: one allocation for the actor and its count, then its activation, whatever that returns. */
		template<class T>
		static std::shared_ptr<Actors::ActorBase> Create(const Actors::ActorActivationDetails& details)
		{
			std::shared_ptr<T> actor = std::make_shared<T>();
			actor->Initialize(details);
			return actor;
		}

	private:
		/** An event type is a small number: the table's own mixing spreads it, no hash of its bytes is needed first. */
		struct EventTypeHash
		{
			std::uint64_t operator()(EventType type) const noexcept
			{
				return std::uint64_t(type);
			}
		};

		/** Fills the registry from the table of every actor class (EventSpawner.Table.cpp). */
		void RegisterKnownSpawnables();

		ILevelHandler* _levelHandler;
		Vorn::HashMap<EventType, SpawnableEvent, EventTypeHash> _spawnableEvents;
	};
}
