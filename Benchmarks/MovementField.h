#pragma once

// The field the movement benchmarks fly through: a real level of 256 × 128 designed tiles started
// headless, 1,000 flyers of a benchmark's own class placed where their box is free, each at full
// speed in a direction of its own, with copies of their boxes and speeds for the peer; the peer
// itself (bare box tests of the tile map, one per sub-step of at most 8 pixels, turning back where
// a box is blocked) and the per-frame counters both sides report.

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Tiles/TileCollisionParams.h>
#include <Zelk2/Tiles/TileMap.h>

#include "DesignedTiles.h"
#include "LevelFileServing.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace Benchmarks::MovementField
{
	constexpr std::int32_t ActorCount = 1000;
	constexpr float TimeMult = 2.5f;
	constexpr float Speed = 16.0f;
	constexpr std::int32_t Width = 256;
	constexpr std::int32_t Height = 128;

	/** Counts the free-space tests of every actor. */
	class CountingLevel final : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		bool IsPositionEmpty(Zelk2::Actors::ActorBase* self, const Vorn::AABBf& box, Zelk2::Tiles::TileCollisionParams& params,
			Zelk2::Actors::ActorBase** collider) override
		{
			tests++;
			return LevelHandler::IsPositionEmpty(self, box, params, collider);
		}

		std::int64_t tests = 0;
	};

	/** The level and `ActorCount` flyers of class `Flyer`, whose box is `halfSize` around its position. */
	template<class Flyer>
	struct Field
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<CountingLevel> level;
		std::vector<std::shared_ptr<Flyer>> actors;
		/** The peer's boxes and speeds, starting where the actors start. */
		std::vector<Vorn::AABBf> boxes;
		std::vector<Vorn::Vector2f> velocities;

		/** `folderPattern` is a mkdtemp pattern for the level's files, removed once the level started. */
		Field(std::string folderPattern, float halfSize)
		{
			const std::vector<Benchmarks::Mask> masks = Benchmarks::DesignedMasks();
			if (::mkdtemp(folderPattern.data()) == nullptr) {
				std::abort();
			}
			const std::string& folder = folderPattern;
			const std::string tiles = folder + "/Designed.qzt";
			const std::string levelFile = folder + "/Field.qzl";
			Fixtures::LevelFile field;
			field.tileSetName = "Designed";
			field.animatedTilesOffset = 1024;
			field.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, Benchmarks::DesignedCells(Width, Height, masks.size())));
			field.events.resize(std::size_t(Width) * Height);
			Benchmarks::ServeLevel(tiles, Fixtures::MaskedTileSet(masks), levelFile, field);
			level = Zelk2::IScreenHandler::Create<CountingLevel>(&root);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "bench/field";
			if (!level->Initialize(levelInit) || level->GetTileMap() == nullptr) {
				std::fprintf(stderr, "The tile field did not start\n");
				std::abort();
			}
			Zelk2::ContentResolver::Get().SetContentPathOverride({});
			std::remove(tiles.c_str());
			std::remove(levelFile.c_str());
			::rmdir(folder.c_str());

			// Each flyer starts where its box is free, flying at full speed in a direction of its own.
			std::mt19937 random(1000);
			std::uniform_real_distribution<float> x(halfSize + 1.0f, float(Width * 32) - halfSize - 1.0f);
			std::uniform_real_distribution<float> y(halfSize + 1.0f, float(Height * 32) - halfSize - 1.0f);
			std::uniform_real_distribution<float> angle(0.0f, 6.2831853f);
			while (std::int32_t(actors.size()) < ActorCount) {
				const Vorn::Vector2f at(std::floor(x(random)), std::floor(y(random)));
				Zelk2::Tiles::TileCollisionParams params;
				const Vorn::AABBf box(at.X - halfSize, at.Y - halfSize, at.X + halfSize, at.Y + halfSize);
				if (!level->GetTileMap()->IsBoxFree(box, params)) {
					continue;
				}
				auto actor = std::make_shared<Flyer>();
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = level.get();
				details.Position = Vorn::Vector3i(std::int32_t(at.X), std::int32_t(at.Y), 500);
				actor->Initialize(details);
				const float a = angle(random);
				actor->_velocity = Vorn::Vector2f(Speed * std::cos(a), Speed * std::sin(a));
				boxes.push_back(actor->_hitbox);
				velocities.push_back(actor->_velocity);
				actors.push_back(std::move(actor));
			}
		}
	};

	/** Reports the nanoseconds per flyer-frame under `perFrameName` and the box tests made per flyer-frame ("tests"). */
	inline void ReportPerFrame(benchmark::State& state, const char* perFrameName, std::int64_t tests)
	{
		const double frames = double(state.iterations()) * ActorCount;
		state.counters[perFrameName] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["tests"] = double(tests) / frames;
	}

	/** Ours: every flyer's own update, one frame per iteration. */
	template<class Flyer>
	void MoveFlyers(benchmark::State& state, Field<Flyer>& f, const char* perFrameName)
	{
		f.level->tests = 0;
		for (auto _ : state) {
			for (const std::shared_ptr<Flyer>& actor : f.actors) {
				actor->_framePosition = actor->_position;
				actor->OnUpdate(TimeMult);
			}
		}
		ReportPerFrame(state, perFrameName, f.level->tests);
	}

	/** The peer: the same motion of the box copies through bare box tests of the tile map. */
	template<class Flyer>
	void MoveBoxes(benchmark::State& state, Field<Flyer>& f, const char* perFrameName)
	{
		Zelk2::Tiles::TileMap& map = *f.level->GetTileMap();
		std::int64_t tests = 0;
		for (auto _ : state) {
			for (std::size_t i = 0; i < f.boxes.size(); i++) {
				Vorn::AABBf& box = f.boxes[i];
				Vorn::Vector2f& velocity = f.velocities[i];
				// The sub-steps of the same motion: at most 8 pixels each.
				const float dx = velocity.X * TimeMult;
				const float dy = velocity.Y * TimeMult;
				const std::int32_t count = std::int32_t(std::max(std::fabs(dx), std::fabs(dy)) / 8.0f) + 1;
				for (std::int32_t step = 0; step < count; step++) {
					const float sx = velocity.X * TimeMult / float(count);
					const float sy = velocity.Y * TimeMult / float(count);
					const Vorn::AABBf next(box.L + sx, box.T + sy, box.R + sx, box.B + sy);
					Zelk2::Tiles::TileCollisionParams params;
					params.Downwards = (sy >= 0.0f);
					tests++;
					if (map.IsBoxFree(next, params)) {
						box = next;
					} else {
						velocity = Vorn::Vector2f(-velocity.X, -velocity.Y);
						break;
					}
				}
			}
			benchmark::DoNotOptimize(f.boxes.data());
		}
		ReportPerFrame(state, perFrameName, tests);
	}
}
