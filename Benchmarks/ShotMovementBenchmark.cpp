// The shots' sub-stepped movement beside the bare tile test it stands on, one frame of 1,000 shots
// per iteration: shots of 6 × 6 pixels flying at the top speed of 16 in all directions, at a time
// step of 2.5 (the slowest frames), through a dense field of designed tiles (a real level, started
// headless), turning back where they meet a wall. Ours is the shot base's movement (the step count,
// the speed limits, each step's test through the level's free-space test with tile destruction
// parameters, the wall hit and the strength bookkeeping). The peer moves a copy of each box the same
// way with bare calls of the tile map's box test: one per sub-step of at most 8 pixels, turning back
// where a box is blocked. Both report the nanoseconds per shot-frame ("ns_per_shot_frame") and the box
// tests made per shot-frame ("tests").

#include <Zelk2/Actors/Weapons/ShotBase.h>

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
	constexpr float HalfSize = 3.0f;

	/** A shot of the base's sub-stepped movement that turns back at walls and never ends. */
	class Flyer final : public Zelk2::Actors::Weapons::ShotBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails& details) override
		{
			ShotBase::OnActivated(details);
			SetState(ActorState::Gravity | ActorState::ActorCollisions, false);
			SetState(ActorState::NoTreeProxy, true);
			_hitbox = AABBf(_position.X - HalfSize, _position.Y - HalfSize, _position.X + HalfSize, _position.Y + HalfSize);
			_strength = 1;
			return true;
		}
		void OnUpdateHitbox() override {}
		void OnUpdate(float timeMult) override
		{
			TileCollisionParams params;
			params.DestructType = Zelk2::Tiles::TileDestructType::Weapon;
			params.WeaponStrength = _strength;
			MoveSubStepped(params, timeMult, SubStepMode::Destroying);
		}
		void OnHitWall(float) override
		{
			_velocity = Vector2f(-_velocity.X, -_velocity.Y);
		}
	};

	using Field = Benchmarks::MovementField::Field<Flyer>;

	Field& fixture()
	{
		static Field f("/tmp/zelk2-shot-movement-XXXXXX", HalfSize);
		return f;
	}

	void Move_ShotBase(benchmark::State& state)
	{
		Benchmarks::MovementField::MoveFlyers(state, fixture(), "ns_per_shot_frame");
	}

	void Move_IsBoxFree(benchmark::State& state)
	{
		Benchmarks::MovementField::MoveBoxes(state, fixture(), "ns_per_shot_frame");
	}

	BENCHMARK(Move_ShotBase)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Move_IsBoxFree)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	fixture();
	return Benchmarks::RunWithRatios(argc, argv, "ShotBase", "Shot movement time / bare box tests' time, per frame of 1,000 shots", {});
}
