// The actor's movement step beside the bare tile test it stands on, one frame of 1,000 actors per
// iteration: actors of 16 × 16 pixels flying at a speed of 16 in all directions, at a time step of
// 2.5 (the slowest frames), through a dense field of designed tiles (a real level, started headless),
// bouncing off what they meet with full restitution. Ours is the actor base's standard update (the
// movement step with its sub-steps, wall, floor and ceiling handling, the level's free-space test and
// the unstuck search). Two peers move copies of the boxes with bare calls of the tile map's box test:
// - IsBoxFree: one test per sub-step of at most 8 pixels, turning back where a box is blocked;
// - PlainRules: the same rules as ours written out plainly over a box and a speed (a blocked step
//   tries the move across, climbing, a shorter slide, then the fall or rise with its two shifted
//   tries, and a box that did not move looks for a free place), so that it makes the same tests.
// The first shows what the rules cost, the second what the actor base adds to them. All report the
// nanoseconds per actor-frame ("ns_per_actor_frame") and the box tests made per actor-frame ("tests").

#include <Zelk2/Actors/ActorBase.h>

#include "BenchmarkSupport.h"
#include "MovementField.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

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

	/**
		The movement rules of a flyer without gravity or forces and with full restitution, written out
		over plain copies of the boxes: each test a bare box test of the tile map.
	*/
	class PlainRules
	{
	public:
		explicit PlainRules(Field& f) : _map(*f.level->GetTileMap()), _boxes(f.boxes), _velocities(f.velocities), _cooldowns(f.boxes.size(), 0.0f) {}

		void Frame(float timeMult)
		{
			for (std::size_t i = 0; i < _boxes.size(); i++) {
				Move(_boxes[i], _velocities[i], _cooldowns[i], timeMult);
			}
		}

		std::int64_t tests = 0;

	private:
		static constexpr float Epsilon = std::numeric_limits<float>::epsilon();

		bool TryMove(AABBf& box, TileCollisionParams& params, float dx, float dy)
		{
			if (dx == 0.0f && dy == 0.0f) {
				return true;
			}
			const AABBf next(box.L + dx, box.T + dy, box.R + dx, box.B + dy);
			tests++;
			if (!_map.IsBoxFree(next, params)) {
				return false;
			}
			box = next;
			return true;
		}

		void Move(AABBf& box, Vector2f& velocity, float& cooldown, float timeMult)
		{
			if (cooldown > 0.0f) {
				cooldown -= timeMult;
			}
			velocity.X = std::clamp(velocity.X, -16.0f, 16.0f);
			velocity.Y = std::clamp(velocity.Y, -16.0f, 16.0f);
			TileCollisionParams params;
			params.Downwards = (velocity.Y >= 0.0f);
			const float dx = velocity.X * timeMult;
			const float dy = velocity.Y * timeMult;
			if (dx == 0.0f && dy == 0.0f) {
				return;
			}
			const AABBf start = box;
			const float m = std::max(std::fabs(dx), std::fabs(dy));
			const float n = std::ceil(timeMult);
			const int count = (m <= 8.0f ? 1 : int(m <= 8.0f * n ? n : std::min(std::floor(m / 8.0f) + 1.0f, 24.0f)));
			float sx = dx / float(count);
			float sy = dy / float(count);
			for (int i = 0; i < count && (sx != 0.0f || sy != 0.0f); i++) {
				if (!Step(box, velocity, params, sx, sy)) {
					break;
				}
			}
			if (box.L == start.L && box.T == start.T && cooldown <= 0.0f) {
				Unstuck(box, cooldown);
			}
		}

		/** One blocked or free sub-step; false when nothing moved. */
		bool Step(AABBf& box, Vector2f& velocity, TileCollisionParams& params, float& sx, float& sy)
		{
			if (TryMove(box, params, sx, sy)) {
				return true;
			}
			const float a = std::fabs(sx);
			float b = std::fabs(sy);
			float reachedX = a;
			if (!TryMove(box, params, sx, 0.0f)) {
				bool climbed = false;
				if (a >= b) {
					for (float u = 0.5f; u <= a + 2.5f && !climbed; u += 0.5f) {
						climbed = TryMove(box, params, sx, -u);
					}
				}
				if (!climbed) {
					float w = a;
					while (w > Epsilon && !TryMove(box, params, std::copysign(w, sx), 0.0f)) {
						w -= 0.5f;
					}
					reachedX = w;
				}
			}
			while (b > Epsilon) {
				const float ty = std::copysign(b, sy);
				if (TryMove(box, params, 0.0f, ty) || TryMove(box, params, 0.2f * b, ty) || TryMove(box, params, -0.2f * b, ty)) {
					break;
				}
				b -= 0.5f;
			}
			if (sy < 0.0f && -b > sy) {
				velocity.Y = 0.0f;
				sy = 0.0f;
			} else if (sy > 0.0f && sy > b) {
				sy = 0.0f;
			}
			if (reachedX < 0.3f * std::fabs(sx)) {
				if (reachedX > 0.0f) {
					velocity.X = -velocity.X;
				}
				sx = 0.0f;
			}
			return reachedX > Epsilon || b > Epsilon;
		}

		void Unstuck(AABBf& box, float& cooldown)
		{
			static constexpr Vector2f directions[] = {{0.0f, -1.0f}, {-1.0f, 0.0f}, {1.0f, 0.0f}, {0.0f, 1.0f}, {-0.7f, -0.7f}, {0.7f, -0.7f},
				{-0.7f, 0.7f}, {0.7f, 0.7f}};
			TileCollisionParams params;
			params.Downwards = true;
			AABBf feet = box;
			feet.T = std::max(feet.T, feet.B - 14.0f);
			tests++;
			if (_map.IsBoxFree(feet, params)) {
				cooldown = 8.0f;
				return;
			}
			for (float distance = 2.0f; distance <= 24.0f; distance += 2.0f) {
				for (const Vector2f& direction : directions) {
					if (TryMove(box, params, direction.X * distance, direction.Y * distance)) {
						cooldown = 60.0f;
						return;
					}
				}
			}
			cooldown = 20.0f;
		}

		Zelk2::Tiles::TileMap& _map;
		std::vector<AABBf> _boxes;
		std::vector<Vector2f> _velocities;
		std::vector<float> _cooldowns;
	};

	PlainRules& plainRules()
	{
		static PlainRules rules(fixture());
		return rules;
	}

	void Move_ActorBase(benchmark::State& state)
	{
		Benchmarks::MovementField::MoveFlyers(state, fixture(), "ns_per_actor_frame");
	}

	void Move_IsBoxFree(benchmark::State& state)
	{
		Benchmarks::MovementField::MoveBoxes(state, fixture(), "ns_per_actor_frame");
	}

	void Move_PlainRules(benchmark::State& state)
	{
		PlainRules& rules = plainRules();
		rules.tests = 0;
		for (auto _ : state) {
			rules.Frame(Benchmarks::MovementField::TimeMult);
		}
		Benchmarks::MovementField::ReportPerFrame(state, "ns_per_actor_frame", rules.tests);
	}

	BENCHMARK(Move_ActorBase)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Move_IsBoxFree)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Move_PlainRules)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	// The plain rules start from the same boxes and speeds as the actors.
	plainRules();
	return Benchmarks::RunWithRatios(argc, argv, "ActorBase", "Movement step time / each peer's time, per frame of 1,000 actors", {});
}
