#pragma once

// Every actor class an event makes, in the order of the list of actor kinds (Actors/ActorKinds.txt),
// by index: the remote-call fuzz target picks its class by the input's first byte, and the tests
// that keep its seeds name a class by the same index. New rows of the list join at its end, so the
// indices of the classes before them stay and the seeds keep their classes. No test framework here.

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/ActorKinds.h>
#include <Zelk2/Events/EventSpawner.h>

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>

namespace Fixtures
{
	struct SpawnedClass
	{
		using MakeFunction = std::shared_ptr<Zelk2::Actors::ActorBase> (*)(const Zelk2::Actors::ActorActivationDetails& details);

		/** The spawner's creator of the class. */
		MakeFunction Make;
		/** The event type that makes it. */
		Zelk2::EventType Event;
	};

	namespace Implementation
	{
		template<class... Kinds>
		constexpr auto spawnedClasses(Zelk2::Actors::KindList<Kinds...>)
		{
			return std::array<SpawnedClass, sizeof...(Kinds)>{
				SpawnedClass{&Zelk2::Events::EventSpawner::Create<typename Kinds::Class>, Kinds::Event}...};
		}

		template<class T, class... Kinds>
		constexpr std::size_t spawnedIndexOf(Zelk2::Actors::KindList<Kinds...>)
		{
			constexpr bool matches[] = {std::is_same_v<T, typename Kinds::Class>...};
			for (std::size_t i = 0; i < sizeof...(Kinds); i++) {
				if (matches[i]) {
					return i;
				}
			}
			return sizeof...(Kinds);
		}
	}

	/** The classes an event makes, in the list's order. */
	inline constexpr auto SpawnedClasses = Implementation::spawnedClasses(Zelk2::Actors::SpawnedKinds{});

	/** The index of class `T` among SpawnedClasses; their count when no event makes it. */
	template<class T>
	constexpr std::size_t SpawnedIndexOf()
	{
		return Implementation::spawnedIndexOf<T>(Zelk2::Actors::SpawnedKinds{});
	}
}
