// The shots' sub-stepped movement beside the bare tile test it stands on, one frame of 1,000 shots
// per iteration: shots of 6 × 6 pixels flying at the top speed of 16 in all directions, at a time
// step of 2.5 (the slowest frames), through a dense field of designed tiles (a real level, started
// headless), turning back where they meet a wall. Ours is the shot base's movement (the step count,
// the speed limits, each step's test through the level's free-space test with tile destruction
// parameters, the wall hit and the strength bookkeeping). The peer moves a copy of each box the same
// way with bare calls of the tile map's box test: one per sub-step of at most 8 pixels, turning back
// where a box is blocked. Both report the nanoseconds per shot-frame ("ns_per_shot_frame") and the box
// tests made per shot-frame ("tests").

#include <Shared/IO/FileSystem.h>
#include <Zelk2/Actors/Weapons/ShotBase.h>
#include <Zelk2/ContentResolver.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Tiles/TileCollisionParams.h>
#include <Zelk2/Tiles/TileMap.h>

#include "BenchmarkSupport.h"
#include "DesignedTiles.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using Vorn::AABBf;
using Vorn::Vector2f;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Tiles::TileCollisionParams;

namespace
{
	constexpr std::int32_t ActorCount = 1000;
	constexpr float TimeMult = 2.5f;
	constexpr float Speed = 16.0f;
	constexpr float HalfSize = 3.0f;
	constexpr std::int32_t Width = 256;
	constexpr std::int32_t Height = 128;

	/** Counts the free-space tests of every actor. */
	class CountingLevel final : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		bool IsPositionEmpty(ActorBase* self, const AABBf& box, TileCollisionParams& params, ActorBase** collider) override
		{
			tests++;
			return LevelHandler::IsPositionEmpty(self, box, params, collider);
		}

		std::int64_t tests = 0;
	};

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

	struct Fixture
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<CountingLevel> level;
		std::vector<std::shared_ptr<Flyer>> actors;
		/** The peer's boxes and speeds, starting where the actors start. */
		std::vector<AABBf> boxes;
		std::vector<Vector2f> velocities;

		Fixture()
		{
			const std::vector<Benchmarks::Mask> masks = Benchmarks::DesignedMasks();
			char folder[] = "/tmp/zelk2-shot-movement-XXXXXX";
			if (::mkdtemp(folder) == nullptr) {
				std::abort();
			}
			const std::string tiles = std::string(folder) + "/Designed.qzt";
			const std::string levelFile = std::string(folder) + "/Field.qzl";
			Fixtures::LevelFile field;
			field.tileSetName = "Designed";
			field.animatedTilesOffset = 1024;
			field.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, Benchmarks::DesignedCells(Width, Height, masks.size())));
			field.events.resize(std::size_t(Width) * Height);
			for (const auto& [path, bytes] : {std::pair{tiles, Fixtures::MaskedTileSet(masks)}, std::pair{levelFile, Fixtures::LevelFileWriter::Write(field)}}) {
				if (FILE* out = std::fopen(path.c_str(), "wb")) {
					std::fwrite(bytes.data(), 1, bytes.size(), out);
					std::fclose(out);
				}
			}
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetHeadless(true);
			resolver.SetContentPathOverride([tiles, levelFile](Haxel::Containers::StringView name) {
				const std::string& path = (name.hasSuffix(".qzl") ? levelFile : tiles);
				return (name.hasSuffix(".qzl") || name.hasSuffix(".qzt")) ? Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()))
																		  : Haxel::Containers::String();
			});
			level = Zelk2::IScreenHandler::Create<CountingLevel>(&root);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "bench/field";
			if (!level->Initialize(levelInit) || level->GetTileMap() == nullptr) {
				std::fprintf(stderr, "The tile field did not start\n");
				std::abort();
			}
			resolver.SetContentPathOverride({});
			std::remove(tiles.c_str());
			std::remove(levelFile.c_str());
			::rmdir(folder);

			// Each shot starts where its box is free, flying at full speed in a direction of its own.
			std::mt19937 random(1000);
			std::uniform_real_distribution<float> x(HalfSize + 1.0f, float(Width * 32) - HalfSize - 1.0f);
			std::uniform_real_distribution<float> y(HalfSize + 1.0f, float(Height * 32) - HalfSize - 1.0f);
			std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
			while (std::int32_t(actors.size()) < ActorCount) {
				const Vector2f at(std::floor(x(random)), std::floor(y(random)));
				TileCollisionParams params;
				const AABBf box(at.X - HalfSize, at.Y - HalfSize, at.X + HalfSize, at.Y + HalfSize);
				if (!level->GetTileMap()->IsBoxFree(box, params)) {
					continue;
				}
				auto actor = std::make_shared<Flyer>();
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = level.get();
				details.Position = Vorn::Vector3i(std::int32_t(at.X), std::int32_t(at.Y), 500);
				actor->Initialize(details);
				const float a = angle(random);
				actor->_velocity = Vector2f(Speed * std::cos(a), Speed * std::sin(a));
				boxes.push_back(actor->_hitbox);
				velocities.push_back(actor->_velocity);
				actors.push_back(std::move(actor));
			}
		}
	};

	Fixture& fixture()
	{
		static Fixture f;
		return f;
	}

	void Move_ShotBase(benchmark::State& state)
	{
		Fixture& f = fixture();
		f.level->tests = 0;
		for (auto _ : state) {
			for (const std::shared_ptr<Flyer>& actor : f.actors) {
				actor->_framePosition = actor->_position;
				actor->OnUpdate(TimeMult);
			}
		}
		const double shotFrames = double(state.iterations()) * ActorCount;
		state.counters["ns_per_shot_frame"] = benchmark::Counter(shotFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["tests"] = double(f.level->tests) / shotFrames;
	}

	void Move_IsBoxFree(benchmark::State& state)
	{
		Fixture& f = fixture();
		Zelk2::Tiles::TileMap& map = *f.level->GetTileMap();
		std::int64_t tests = 0;
		for (auto _ : state) {
			for (std::size_t i = 0; i < f.boxes.size(); i++) {
				AABBf& box = f.boxes[i];
				Vector2f& velocity = f.velocities[i];
				// The sub-steps of the same motion: at most 8 pixels each.
				const float dx = velocity.X * TimeMult;
				const float dy = velocity.Y * TimeMult;
				const std::int32_t count = std::int32_t(std::max(std::fabs(dx), std::fabs(dy)) / 8.0f) + 1;
				for (std::int32_t step = 0; step < count; step++) {
					const float sx = velocity.X * TimeMult / float(count);
					const float sy = velocity.Y * TimeMult / float(count);
					const AABBf next(box.L + sx, box.T + sy, box.R + sx, box.B + sy);
					TileCollisionParams params;
					params.Downwards = (sy >= 0.0f);
					tests++;
					if (map.IsBoxFree(next, params)) {
						box = next;
					} else {
						velocity = Vector2f(-velocity.X, -velocity.Y);
						break;
					}
				}
			}
			benchmark::DoNotOptimize(f.boxes.data());
		}
		const double shotFrames = double(state.iterations()) * ActorCount;
		state.counters["ns_per_shot_frame"] = benchmark::Counter(shotFrames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["tests"] = double(tests) / shotFrames;
	}

	BENCHMARK(Move_ShotBase)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Move_IsBoxFree)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	fixture();
	return Benchmarks::RunWithRatios(argc, argv, "ShotBase", "Shot movement time / bare box tests' time, per frame of 1,000 shots", {});
}
