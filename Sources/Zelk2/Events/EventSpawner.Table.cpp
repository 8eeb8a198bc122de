// The one table of every event type that becomes an actor, expanded from the list of actor kinds
// (Actors/ActorKinds.txt): a new actor class adds its row there, beside its own file and its test.

#include "Zelk2/Events/EventSpawner.h"

#include "Zelk2/Actors/ActorKinds.h"

#include <array>

namespace Zelk2::Events
{
	namespace
	{
		struct SpawnableRow
		{
			EventType Type;
			EventSpawner::CreateFunction Create;
			EventSpawner::PreloadFunction Preload;
		};

		// A class's own preload where it declares one, else the base's request of its whole table of metadata paths.
		template<class T>
		constexpr EventSpawner::PreloadFunction preloadOf()
		{
			if constexpr (requires(const Actors::ActorActivationDetails& details) { T::Preload(details); }) {
				return &T::Preload;
			} else {
				return &Actors::ActorBase::PreloadContent<T>;
			}
		}

		template<class... Kinds>
		constexpr std::array<SpawnableRow, sizeof...(Kinds)> rowsOf(Actors::KindList<Kinds...>)
		{
			return {SpawnableRow{Kinds::Event, &EventSpawner::Create<typename Kinds::Class>, preloadOf<typename Kinds::Class>()}...};
		}

		constexpr auto SpawnableRows = rowsOf(Actors::SpawnedKinds{});
	}

	void EventSpawner::RegisterKnownSpawnables()
	{
		_spawnableEvents.reserve(SpawnableRows.size());
		for (const SpawnableRow& spawnable : SpawnableRows) {
			RegisterSpawnable(spawnable.Type, spawnable.Create, spawnable.Preload);
		}
	}
}
