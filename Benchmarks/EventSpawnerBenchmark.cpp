// Making an actor through the event spawner (one lookup of its event type, then the class's
// creator: one allocation for the object and its count, and the activation) beside making the same
// class directly with std::make_shared and activating it. After the run, the spawner's time is
// printed as a ratio of the direct making.

#include "BenchmarkSupport.h"

#include <Zelk2/Actors/Enemies/Bat.h>
#include <Zelk2/Events/EventSpawner.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <benchmark/benchmark.h>

#include <memory>

namespace
{
	constexpr std::uint8_t Params[16] = {1, 2, 3};

	std::shared_ptr<Zelk2::LevelHandler> level()
	{
		static std::shared_ptr<Zelk2::LevelHandler> handler = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(nullptr);
		return handler;
	}

	void Spawn_Zelk2(benchmark::State& state)
	{
		Zelk2::Events::EventSpawner& spawner = *level()->GetEventSpawner();
		for (auto _ : state) {
			std::shared_ptr<Zelk2::Actors::ActorBase> actor = spawner.SpawnEvent(Zelk2::EventType::Bat, Params, {320, 240, 510});
			benchmark::DoNotOptimize(actor.get());
		}
	}

	void Spawn_makeshared(benchmark::State& state)
	{
		Zelk2::Actors::ActorActivationDetails details;
		details.Level = level().get();
		details.Position = {320, 240, 510};
		details.EventType = Zelk2::EventType::Bat;
		details.EventParams = Params;
		for (auto _ : state) {
			std::shared_ptr<Zelk2::Actors::Enemies::Bat> actor = std::make_shared<Zelk2::Actors::Enemies::Bat>();
			actor->Initialize(details);
			benchmark::DoNotOptimize(actor.get());
		}
	}

	BENCHMARK(Spawn_Zelk2);
	BENCHMARK(Spawn_makeshared);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / std::make_shared time (below 1: Zelk2 is faster)");
}
