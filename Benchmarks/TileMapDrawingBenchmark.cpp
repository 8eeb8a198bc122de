// The tile map's frame beside the plain way to draw what a view shows: a 512 x 128 level of tile runs
// with 4,096 animated tiles and 2,000 flying particles. The tile map's update, its drawing with a
// still camera, with a camera that moves a tile every frame, and over a view larger than one
// command holds (its meshes rebuilt every frame) each run beside a loop that writes the vertex floats
// of the same visible cells straight into a buffer (eight floats a corner, texture rectangle and
// alpha included), as a renderer without caches would. The update has a second peer that does its
// rules' work in the plainest way: the same animated tiles stepped through their frames and the
// same particles flown, fading and turning, those that bounce tested against the cells they move
// into (tile 0 of the set is clear, the others solid). Each also reports its share of a frame of 1/60 s.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Base/Random.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/LevelDescriptor.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>
#include <Zelk2/Rendering/ShaderCompilation.h>
#include <Zelk2/Tiles/TileMap.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

using Zelk2::Tiles::TileMap;

namespace
{
	constexpr std::int32_t Width = 512;
	constexpr std::int32_t Height = 128;
	constexpr std::int32_t TileKinds = 64;
	constexpr std::int32_t AnimatedTiles = 4096;
	constexpr std::int32_t Particles = 2000;
	constexpr double FrameSeconds = 1.0 / 60.0;

	/** A view: its size in pixels and where the camera starts. */
	struct View
	{
		float Width;
		float Height;
	};
	constexpr View Normal{720.0f, 405.0f};
	/** More cells than one command holds (the stage's buffers hold 4,096 quads). */
	constexpr View Large{2560.0f, 1600.0f};

	struct Fixture
	{
		Zelk2::LevelDescriptor descriptor;
		std::unique_ptr<Vorn::Texture> target;
		std::unique_ptr<Vorn::Viewport> viewport;
		Vorn::Camera camera;
		std::vector<float> direct;
		bool valid = false;

		Fixture()
		{
			SpriteBench::Stage& stage = SpriteBench::Stage::get();
			if (!stage.IsValid()) {
				return;
			}
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			for (const auto& [slot, entry] : {std::pair{Zelk2::Rendering::PrecompiledShader::TileMapMesh, ShaderCompiler::GameProgram::TileMapMesh},
					 std::pair{Zelk2::Rendering::PrecompiledShader::TileMapMeshPalette, ShaderCompiler::GameProgram::TileMapMeshPalette}}) {
				const ShaderCompiler::Program& record = ShaderCompiler::GetGameProgram(entry);
				std::unique_ptr<Vorn::Shader> shader = resolver.CompileShader(record.name, record, nullptr, Vorn::Shader::Introspection::Enabled);
				Zelk2::Rendering::BindVertexLayout(*shader, 32, Zelk2::Rendering::MeshVertexLayout);
				resolver.SetPrecompiledShader(slot, std::move(shader));
			}

			char folder[] = "/tmp/zelk2-tile-drawing-XXXXXX";
			if (::mkdtemp(folder) == nullptr) {
				std::abort();
			}
			const std::string tileSetPath = std::string(folder) + "/Runs.qzt";
			if (FILE* out = std::fopen(tileSetPath.c_str(), "wb")) {
				const std::string bytes = Fixtures::MinimalTileSet(TileKinds);
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
			resolver.SetContentPathOverride([tileSetPath](Haxel::Containers::StringView name) {
				return name.hasSuffix(".qzt") ? Haxel::Containers::String(Haxel::Containers::StringView(tileSetPath.data(), tileSetPath.size()))
											  : Haxel::Containers::String();
			});

			Fixtures::LevelFile level;
			level.tileSetName = "Runs";
			level.animatedTilesOffset = 1024;
			std::mt19937 random(17);
			for (std::int32_t i = 0; i < AnimatedTiles; i++) {
				Fixtures::LevelFileAnimatedTile tile;
				tile.frameDuration = std::uint16_t(16 * (2 + random() % 6));
				tile.delay = std::uint16_t(random() % 4);
				tile.pingPong = std::uint8_t(random() % 2);
				tile.reverseDelay = std::uint16_t(random() % 3);
				for (int f = 0; f < 4; f++) {
					tile.frames.push_back({0, std::uint16_t(1 + random() % (TileKinds - 1))});
				}
				level.animatedTiles.push_back(tile);
			}
			std::vector<Fixtures::LevelFileCell> cells(std::size_t(Width) * Height);
			Benchmarks::FillTileRuns(cells, random, [&](std::uint16_t tile) {
				// One cell in eight of the animated tiles, the others tiles of the set, a few translucent.
				const std::uint16_t id = (tile == 0 ? 0 : (random() % 8 == 0 ? std::uint16_t(1024 + random() % AnimatedTiles) : std::uint16_t(1 + tile % (TileKinds - 1))));
				return Fixtures::LevelFileCell{std::uint8_t(random() % 16 == 0 ? 0x10 : 0), id};
			});
			level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(Width, Height, cells));
			level.events.resize(cells.size());
			const std::string bytes = Fixtures::LevelFileWriter::Write(level);
			Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
			if (!resolver.TryLoadLevel(stream, "Runs.qzl", {}, descriptor) || descriptor.TileMap == nullptr) {
				std::fprintf(stderr, "The level did not load\n");
				std::abort();
			}
			resolver.SetContentPathOverride({});
			std::remove(tileSetPath.c_str());
			::rmdir(folder);

			TileMap& map = *descriptor.TileMap;
			for (std::int32_t i = 0; i < Particles; i++) {
				Zelk2::Tiles::DestructibleDebris debris;
				debris.PosX = float(random() % (Width * 32));
				debris.PosY = float(random() % (Height * 32));
				debris.SpeedX = float(int(random() % 5) - 2) * 0.25f;
				debris.SpeedY = float(int(random() % 5) - 2) * 0.25f;
				debris.AngleSpeed = 0.01f;
				debris.SizeX = debris.SizeY = 8.0f;
				debris.Time = 1.0e9f;
				debris.CollisionAction = (i % 2 == 0 ? Zelk2::Tiles::DestructibleDebris::BounceOnTiles : 0);
				map.AddDebris(debris);
			}

			target = std::make_unique<Vorn::Texture>();
			(void)target->Initialize("view", Vorn::PixelFormat::RGBA8, 64, 64);
			viewport = std::make_unique<Vorn::Viewport>(target.get());
			viewport->SetRootNode(&map);
			viewport->SetCamera(&camera);
			valid = true;
		}

		/** Looks at the view of `view`'s size whose top left corner is (x, y). */
		void LookAt(const View& view, float x, float y)
		{
			camera.SetOrthoProjection(0.0f, view.Width, 0.0f, view.Height);
			camera.SetView(Vorn::Vector2f(x, y), 0.0f, 1.0f);
		}

		/** One draw of the tile map for the view, as a frame's visit does. */
		std::size_t Draw()
		{
			descriptor.TileMap->ResetDrawPools();
			viewport->GetRenderQueue().Clear();
			viewport->Visit();
			return viewport->GetRenderQueue().GetTransparentCommands().size();
		}

		/**
			The peer: the vertex floats of every cell the view shows (the tile map's window: 70 pixels of
			margin and a tile more at each end), looked up and written one cell at a time.
		*/
		std::size_t WriteDirectly(const View& view, float x, float y)
		{
			TileMap& map = *descriptor.TileMap;
			const std::int32_t columns = std::int32_t((view.Width + 64.0f) / 32.0f) + 1;
			const std::int32_t rows = std::int32_t((view.Height + 64.0f) / 32.0f) + 1;
			const std::int32_t firstColumn = std::int32_t((x - 70.0f) / 32.0f) + 1;
			const std::int32_t firstRow = std::int32_t((y - 70.0f) / 32.0f) + 1;
			direct.resize(std::size_t(columns) * std::size_t(rows) * 32);
			std::size_t written = 0;
			for (std::int32_t r = 0; r < rows; r++) {
				const std::int32_t ty = firstRow + r;
				for (std::int32_t c = 0; c < columns; c++) {
					const std::int32_t tx = firstColumn + c;
					if (tx < 0 || ty < 0 || tx >= Width || ty >= Height) {
						continue;
					}
					const Zelk2::Tiles::LayerTile& tile = *map.GetTile(0, std::uint64_t(ty) * Width + std::uint64_t(tx));
					const std::uint16_t id = map.ResolveAnimatedTile(tile.TileId);
					Zelk2::Tiles::TileTextureRect rect;
					if (id == 0 || !map.GetTileTextureRect(id, tile.Flags, rect)) {
						continue;
					}
					const float px = float(tx * 32), py = float(ty * 32), a = float(tile.Alpha) / 255.0f;
					float* out = direct.data() + written;
					const float quad[32] = {px, py, rect.BiasU, rect.BiasV, 1, 1, 1, a, px + 32, py, rect.BiasU + rect.ScaleU, rect.BiasV, 1, 1, 1, a,
						px + 32, py + 32, rect.BiasU + rect.ScaleU, rect.BiasV + rect.ScaleV, 1, 1, 1, a, px, py + 32, rect.BiasU, rect.BiasV + rect.ScaleV,
						1, 1, 1, a};
					std::copy(std::begin(quad), std::end(quad), out);
					written += 32;
				}
			}
			return written;
		}
	};

	Fixture& fixture()
	{
		static Fixture instance;
		return instance;
	}

	/** Runs `step` each iteration, timing it, and reports its share of a frame. */
	template<class Step>
	void run(benchmark::State& state, Step&& step)
	{
		Fixture& f = fixture();
		if (!f.valid) {
			state.SkipWithError("no window with a drawable backend");
			return;
		}
		double seconds = 0.0;
		std::size_t work = 0;
		std::int64_t frame = 0;
		for (auto _ : state) {
			const auto start = std::chrono::steady_clock::now();
			work += step(f, frame++);
			seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		}
		benchmark::DoNotOptimize(work);
		state.counters["frame_share"] = seconds / double(state.iterations()) / FrameSeconds;
	}

	void Update_TileMap(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t) {
			f.descriptor.TileMap->OnUpdate(1.0f);
			return std::size_t(1);
		});
	}

	void Update_Direct(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t) { return f.WriteDirectly(Normal, 4000.0f, 1500.0f); });
	}

	/** The update's rules written plainly over copies of the map's animated tiles and particles. */
	struct PlainUpdate
	{
		struct Animation
		{
			std::vector<std::uint16_t> frames;
			float duration, time, delay, reverseDelay;
			std::int32_t current;
			bool pingPong, forwards;
		};
		struct Particle
		{
			float x, y, speedX, speedY, accelerationX, accelerationY, angle, angleSpeed, scale, scaleSpeed, alpha, alphaSpeed, time;
			bool bounces;
		};
		std::vector<Animation> animations;
		std::vector<Particle> particles;
		std::uint32_t animatedOffset = 0;

		explicit PlainUpdate(TileMap& map)
			: animatedOffset(map.GetAnimatedTilesOffset())
		{
			for (const Zelk2::Tiles::AnimatedTile& tile : map.GetAnimatedTiles()) {
				animations.push_back({std::vector<std::uint16_t>(tile.Frames.begin(), tile.Frames.end()), tile.FrameDuration, tile.FrameTime,
					float(tile.Delay + 1) * tile.FrameDuration, float(tile.PingPongDelay + 1) * tile.FrameDuration, tile.CurrentFrame,
					tile.IsPingPong, tile.Forwards});
			}
			for (const Zelk2::Tiles::DestructibleDebris& debris : map.GetDebrisList()) {
				particles.push_back({debris.PosX, debris.PosY, debris.SpeedX, debris.SpeedY, debris.AccelerationX, debris.AccelerationY, debris.Angle,
					debris.AngleSpeed, debris.Scale, debris.ScaleSpeed, debris.Alpha, debris.AlphaSpeed, debris.Time,
					(debris.CollisionAction & Zelk2::Tiles::DestructibleDebris::BounceOnTiles) != 0});
			}
		}

		bool solidAt(TileMap& map, float x, float y) const
		{
			if (x < 0.0f || y < 0.0f || x >= float(Width * 32) || y >= float(Height * 32)) {
				return true;
			}
			std::uint16_t id = map.GetTile(0, std::uint64_t(y / 32.0f) * Width + std::uint64_t(x / 32.0f))->TileId;
			if (id >= animatedOffset) {
				const Animation& animation = animations[id - animatedOffset];
				id = animation.frames[std::size_t(animation.current)];
			}
			return id != 0;
		}

		std::size_t step(TileMap& map, float timeMult)
		{
			for (Animation& a : animations) {
				const std::int32_t last = std::int32_t(a.frames.size()) - 1;
				a.time -= timeMult;
				while (a.time <= 0.0f) {
					if (a.forwards && a.current < last) {
						a.current++;
						a.time += a.duration;
					} else if (a.forwards) {
						a.forwards = !a.pingPong;
						a.current = (a.pingPong ? a.current : 0);
						a.time += (a.pingPong ? a.reverseDelay : a.delay);
					} else if (a.current > 0) {
						a.current--;
						a.time += a.duration;
					} else {
						a.forwards = true;
						a.time += a.delay;
					}
				}
			}
			for (Particle& p : particles) {
				if (!(p.scale > 0.0f) || !(p.alpha > 0.0f)) {
					continue;
				}
				p.time -= timeMult;
				if (p.time <= 0.0f) {
					p.alphaSpeed = std::min(p.alphaSpeed, -0.08f);
				}
				const float x = p.x + p.speedX * timeMult;
				const float y = p.y + p.speedY * timeMult;
				if (p.bounces && solidAt(map, x, y)) {
					if (!solidAt(map, x, p.y)) {
						p.speedY = -p.speedY;
					}
					if (!solidAt(map, p.x, y)) {
						p.speedX = -p.speedX;
					}
				}
				p.x += p.speedX * timeMult + 0.5f * p.accelerationX * timeMult * timeMult;
				p.y += p.speedY * timeMult + 0.5f * p.accelerationY * timeMult * timeMult;
				if (p.accelerationX != 0.0f) {
					p.speedX = std::min(p.speedX + p.accelerationX * timeMult, 10.0f);
				}
				if (p.accelerationY != 0.0f) {
					p.speedY = std::min(p.speedY + p.accelerationY * timeMult, 10.0f);
				}
				p.angle += p.angleSpeed * timeMult;
				p.scale += p.scaleSpeed * timeMult;
				p.alpha += p.alphaSpeed * timeMult;
			}
			return 1;
		}
	};

	void Update_Rules(benchmark::State& state)
	{
		std::unique_ptr<PlainUpdate> plain;
		run(state, [&plain](Fixture& f, std::int64_t) {
			if (plain == nullptr) {
				plain = std::make_unique<PlainUpdate>(*f.descriptor.TileMap);
			}
			return plain->step(*f.descriptor.TileMap, 1.0f);
		});
	}

	void Still_TileMap(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t) {
			f.LookAt(Normal, 4000.0f, 1500.0f);
			return f.Draw();
		});
	}

	void Still_Direct(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t) { return f.WriteDirectly(Normal, 4000.0f, 1500.0f); });
	}

	/** The camera moves a tile every frame, back and forth. */
	float scrolled(std::int64_t frame)
	{
		return 4000.0f + 32.0f * float(frame % 16);
	}

	void Scroll_TileMap(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t frame) {
			f.LookAt(Normal, scrolled(frame), 1500.0f);
			return f.Draw();
		});
	}

	void Scroll_Direct(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t frame) { return f.WriteDirectly(Normal, scrolled(frame), 1500.0f); });
	}

	void Large_TileMap(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t) {
			f.LookAt(Large, 4000.0f, 1200.0f);
			return f.Draw();
		});
	}

	void Large_Direct(benchmark::State& state)
	{
		run(state, [](Fixture& f, std::int64_t) { return f.WriteDirectly(Large, 4000.0f, 1200.0f); });
	}

	BENCHMARK(Update_TileMap)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_Direct)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Update_Rules)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Still_TileMap)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Still_Direct)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Scroll_TileMap)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Scroll_Direct)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Large_TileMap)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Large_Direct)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	Vorn::Random().Initialize(Vorn::RandomGenerator::DefaultInitState, Vorn::RandomGenerator::DefaultInitSequence);
	Fixture& f = fixture();
	if (f.valid) {
		// The still view must reuse its meshes: after a first draw, the next builds nothing.
		f.LookAt(Normal, 4000.0f, 1500.0f);
		f.Draw();
		const std::uint32_t built = f.descriptor.TileMap->GetMeshRebuildCount();
		f.Draw();
		if (f.descriptor.TileMap->GetMeshRebuildCount() != built) {
			std::fprintf(stderr, "A still camera rebuilt its meshes\n");
			return 1;
		}
	}
	return Benchmarks::RunWithRatios(argc, argv, "TileMap", "Tile map time / direct vertex writing time (below 1: the tile map is faster)",
		{"frame_share"});
}
