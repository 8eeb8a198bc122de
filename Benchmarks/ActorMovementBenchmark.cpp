// The actor's movement step beside the bare tile test it stands on, one frame of 1,000 actors per
// iteration: actors of 16 × 16 pixels flying at a speed of 16 in all directions, at a time step of
// 2.5 (the slowest frames), through a dense field of designed tiles (a real level, started headless),
// bouncing off what they meet with full restitution. Ours is the actor base's standard update (the
// movement step with its sub-steps, wall, floor and ceiling handling, the level's free-space test and
// the unstuck search). The peer moves a copy of each box the same way with bare calls of the tile
// map's box test: one per sub-step of at most 8 pixels, turning back where a box is blocked. Both
// report the nanoseconds per actor-frame ("ns_per_actor_frame") and the box tests made per actor-frame
// ("tests").

#include <Zelk2/Actors/ActorBase.h>

#include "BenchmarkSupport.h"
#include "MovementField.h"

#include <benchmark/benchmark.h>

using Vorn::AABBf;
using Vorn::Vector2f;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Tiles::TileCollisionParams;

namespace
{
	constexpr float HalfSize = 8.0f;

	/** An actor of the base's standard update, its hitbox kept by the movement itself. */
	class Flyer final : public ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			SetState(ActorState::Gravity | ActorState::ActorCollisions | ActorState::Freezable, false);
			SetState(ActorState::NoTreeProxy, true);
			_hitbox = AABBf(_position.X - HalfSize, _position.Y - HalfSize, _position.X + HalfSize, _position.Y + HalfSize);
			_restitution = 1.0f;
			return true;
		}
	};

	using Field = Benchmarks::MovementField::Field<Flyer>;

	Field& fixture()
	{
		static Field f("/tmp/zelk2-actor-movement-XXXXXX", HalfSize);
		return f;
	}

	void Move_ActorBase(benchmark::State& state)
	{
		Benchmarks::MovementField::MoveFlyers(state, fixture(), "ns_per_actor_frame");
	}

	void Move_IsBoxFree(benchmark::State& state)
	{
		Benchmarks::MovementField::MoveBoxes(state, fixture(), "ns_per_actor_frame");
	}

	BENCHMARK(Move_ActorBase)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Move_IsBoxFree)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	fixture();
	return Benchmarks::RunWithRatios(argc, argv, "ActorBase", "Movement step time / bare box tests' time, per frame of 1,000 actors", {});
}
