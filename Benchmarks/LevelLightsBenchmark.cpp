// The lights of one frame of a busy level beside the bare records they fill: a level (started
// headless) with 200 sparkling pick-ups (20 sparkles each) and 20 flickering lights (a light and 16
// glows each), 4,340 lights a frame. Ours is the lighting pass's work without the device: every
// actor of the level asked for its lights into one list, then each light cut into the quads of the
// light map for a view that sees them all. The peer fills as many 7-float light records, with values
// of the same kind, into a list of its own. A second peer does the work the lights' rules ask for
// beyond that, in the plainest way: each record placed by a wobble of four sines and cosines, as a
// sparkle is, and its square written as the light map's four corners of eight floats. All report the
// nanoseconds per light ("ns_per_light") and the lights of a frame ("lights").

#include <Shared/Containers/SmallVector.h>
#include <Zelk2/Actors/Collectibles/GemCollectible.h>
#include <Zelk2/Actors/LightEmitter.h>
#include <Zelk2/Actors/Lighting/FlickeringLight.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/Rendering/LightingRenderPass.h>

#include "BenchmarkSupport.h"
#include "LevelFileServing.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/LevelHandler/Fixtures/HeadlessRun.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using Zelk2::Actors::LightEmitter;

namespace
{
	constexpr std::int32_t PickupCount = 200;
	constexpr std::int32_t FlickeringCount = 20;
	constexpr std::size_t LightsPerFrame = PickupCount * 20 + FlickeringCount * 17;
	constexpr std::int32_t Width = 64;
	constexpr std::int32_t Height = 32;
	/** The view sees the whole level. */
	const Vorn::Rectf View(0.0f, 0.0f, float(Width * 32), float(Height * 32));

	struct Fixture
	{
		MultiplayerTesting::NullRootController root;
		std::shared_ptr<Zelk2::LevelHandler> level;
		Haxel::Containers::SmallVector<LightEmitter, 0> lights;
		Haxel::Containers::SmallVector<float, 0> vertices;
		Haxel::Containers::SmallVector<LightEmitter, 0> records;

		Fixture()
		{
			char folder[] = "/tmp/zelk2-level-lights-XXXXXX";
			if (::mkdtemp(folder) == nullptr) {
				std::abort();
			}
			const std::string tiles = std::string(folder) + "/Tiles.qzt";
			const std::string levelFile = std::string(folder) + "/Lights.qzl";
			Fixtures::LevelFile field;
			field.tileSetName = "Tiles";
			field.animatedTilesOffset = 1024;
			field.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, std::vector<Fixtures::LevelFileCell>(std::size_t(Width) * Height)));
			field.events.resize(std::size_t(Width) * Height);
			Benchmarks::ServeLevel(tiles, Fixtures::MinimalTileSet(), levelFile, field);
			level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(&root);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "bench/lights";
			if (!level->Initialize(levelInit)) {
				std::fprintf(stderr, "The level did not start\n");
				std::abort();
			}
			Zelk2::ContentResolver::Get().SetContentPathOverride({});
			std::remove(tiles.c_str());
			std::remove(levelFile.c_str());
			::rmdir(folder);

			std::mt19937 random(4340);
			std::uniform_real_distribution<float> x(32.0f, float(Width * 32 - 32));
			std::uniform_real_distribution<float> y(32.0f, float(Height * 32 - 32));
			const std::uint8_t gem[Zelk2::EventParameterSize] = {};
			const std::uint8_t flicker[Zelk2::EventParameterSize] = {220, 160, 16, 0, 80, 0};
			for (std::int32_t i = 0; i < PickupCount + FlickeringCount; i++) {
				const bool pickup = (i < PickupCount);
				std::shared_ptr<Zelk2::Actors::ActorBase> actor;
				if (pickup) {
					actor = std::make_shared<Zelk2::Actors::Collectibles::GemCollectible>();
				} else {
					actor = std::make_shared<Zelk2::Actors::Lighting::FlickeringLight>();
				}
				Zelk2::Actors::ActorActivationDetails details;
				details.Level = level.get();
				details.Position = Vorn::Vector3i(std::int32_t(x(random)), std::int32_t(y(random)), 500);
				// Sparkling: the level file's "illuminate" flag.
				details.ExtraState = (pickup ? Zelk2::Actors::ActorState::Illuminated | Zelk2::Actors::ActorState::FromEventTile : Zelk2::Actors::ActorState::None);
				details.EventType = (pickup ? Zelk2::EventType::GemCollectible : Zelk2::EventType::FlickeringLight);
				details.EventParams = (pickup ? gem : flicker);
				actor->Initialize(details);
				level->AddActor(std::move(actor));
			}
			// The level takes its new actors in at the end of a frame.
			level->OnBeginFrame();
			level->OnEndFrame();
			lights.reserve(LightsPerFrame);
			records.reserve(LightsPerFrame);
		}
	};

	Fixture& fixture()
	{
		static Fixture f;
		return f;
	}

	void Lights_Level(benchmark::State& state)
	{
		Fixture& f = fixture();
		std::int64_t quads = 0;
		for (auto _ : state) {
			f.lights.clear();
			f.vertices.clear();
			for (const std::shared_ptr<Zelk2::Actors::ActorBase>& actor : f.level->GetActors()) {
				actor->OnEmitLights(f.lights);
			}
			for (const LightEmitter& light : f.lights) {
				quads += Zelk2::Rendering::LightingRenderPass::AppendLight(light, View, f.vertices);
			}
			benchmark::DoNotOptimize(f.vertices.data());
		}
		const double lights = double(state.iterations()) * double(f.lights.size());
		state.counters["ns_per_light"] = benchmark::Counter(lights, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["lights"] = double(f.lights.size());
		state.counters["quads"] = double(quads) / double(state.iterations());
	}

	void Lights_Records(benchmark::State& state)
	{
		Fixture& f = fixture();
		float phase = 0.0f;
		for (auto _ : state) {
			f.records.clear();
			for (std::size_t i = 0; i < LightsPerFrame; i++) {
				const float s = std::sin(phase + float(i));
				LightEmitter& light = f.records.emplace_back();
				light.Pos = Vorn::Vector2f(float(i), float(i) * 0.5f);
				light.Intensity = 0.5f + 0.5f * s;
				light.Brightness = 0.4f * s;
				light.RadiusNear = 0.0f;
				light.RadiusFar = 40.0f + s;
			}
			phase += 0.01f;
			benchmark::DoNotOptimize(f.records.data());
		}
		const double lights = double(state.iterations()) * double(LightsPerFrame);
		state.counters["ns_per_light"] = benchmark::Counter(lights, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["lights"] = double(LightsPerFrame);
	}

	void Lights_Quads(benchmark::State& state)
	{
		Fixture& f = fixture();
		float phase = 0.0f;
		for (auto _ : state) {
			f.records.clear();
			f.vertices.clear();
			for (std::size_t i = 0; i < LightsPerFrame; i++) {
				const float angle = phase + 0.1f * float(i % 64);
				LightEmitter& light = f.records.emplace_back();
				light.Pos = Vorn::Vector2f(float(i % 2048) + 12.0f * std::cos(angle + 0.33f * std::cos(0.33f * angle)),
					float(i % 1024) + 12.0f * std::sin(angle + 0.33f * std::sin(angle)));
				light.Intensity = 0.7f;
				light.Brightness = 0.4f;
				light.RadiusNear = 0.0f;
				light.RadiusFar = 40.0f;
				const float x0 = light.Pos.X - light.RadiusFar, x1 = light.Pos.X + light.RadiusFar;
				const float y0 = light.Pos.Y - light.RadiusFar, y1 = light.Pos.Y + light.RadiusFar;
				const float xs[4] = {x0, x1, x1, x0};
				const float ys[4] = {y0, y0, y1, y1};
				const std::size_t at = f.vertices.size();
				f.vertices.resize(at + 32);
				float* out = f.vertices.data() + at;
				for (int k = 0; k < 4; k++, out += 8) {
					const float vertex[8] = {xs[k], ys[k], light.RadiusNear / light.RadiusFar, 0.0f, light.Intensity, light.Brightness,
						(xs[k] - light.Pos.X) / light.RadiusFar, (ys[k] - light.Pos.Y) / light.RadiusFar};
					std::copy(std::begin(vertex), std::end(vertex), out);
				}
			}
			// Angles of a turn, as the glow points keep theirs.
			phase = std::fmod(phase + 0.01f, 6.2831853f);
			benchmark::DoNotOptimize(f.vertices.data());
		}
		const double lights = double(state.iterations()) * double(LightsPerFrame);
		state.counters["ns_per_light"] = benchmark::Counter(lights, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
		state.counters["lights"] = double(LightsPerFrame);
	}

	BENCHMARK(Lights_Level)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Lights_Records)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Lights_Quads)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	fixture();
	return Benchmarks::RunWithRatios(argc, argv, "Level",
		"Time of the level's lights (collected and cut into quads) / time of filling as many light records, per frame of 4,340 lights", {"lights"});
}
