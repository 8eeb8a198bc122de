/*
 * Looks up an event type in a registry and calls the function stored there, either to create an
 * actor or to request its content ahead of time. The constructor fills the registry, so both paths
 * work as soon as it returns. A type without the needed function is passed over quietly, so
 * callers can hand in event types that are not actors.
 */
#include "Zelk2/Events/EventSpawner.h"

namespace Zelk2::Events
{
	EventSpawner::EventSpawner(ILevelHandler* levelHandler) : _levelHandler(levelHandler)
	{
		RegisterKnownSpawnables();
	}

	std::shared_ptr<Actors::ActorBase> EventSpawner::SpawnEvent(EventType type, const std::uint8_t* params, const Vorn::Vector3i& pos)
	{
		return SpawnEventWithState(type, params, Actors::ActorState::None, pos);
	}

	std::shared_ptr<Actors::ActorBase> EventSpawner::SpawnEventWithState(EventType type, const std::uint8_t* params, Actors::ActorState flags,
		const Vorn::Vector3i& pos)
	{
		const SpawnableEvent* spawnable = FindSpawnable(type);
		// An entry may carry a preload but no creator, so finding the entry is not enough.
		if (spawnable == nullptr || spawnable->Create == nullptr) {
			return {};
		}
		Actors::ActorActivationDetails details;
		details.Level = _levelHandler;
		details.Position = pos;
		details.ExtraState = flags;
		details.EventType = type;
		details.EventParams = params;
		return spawnable->Create(details);
	}

	void EventSpawner::PreloadEvent(EventType type, const std::uint8_t* params)
	{
		const SpawnableEvent* spawnable = FindSpawnable(type);
		if (spawnable == nullptr || spawnable->Preload == nullptr) {
			return;
		}
		// A preload must rely on the parameters alone: position, state and type stay 0.
		Actors::ActorActivationDetails details;
		details.Level = _levelHandler;
		details.EventParams = params;
		spawnable->Preload(details);
	}

	void EventSpawner::RegisterSpawnable(EventType type, CreateFunction create, PreloadFunction preload)
	{
		// A later registration of the same type wins, so an entry can be replaced after
		// construction.
		_spawnableEvents.insertOrAssign(type, SpawnableEvent{create, preload});
	}

	const EventSpawner::SpawnableEvent* EventSpawner::FindSpawnable(EventType type) const
	{
		auto it = _spawnableEvents.find(type);
		return (it != _spawnableEvents.end() ? &it->second : nullptr);
	}
}
