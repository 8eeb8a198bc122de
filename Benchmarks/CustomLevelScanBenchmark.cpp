// The custom level list over 2,000 level files in three content roots, 30 % of them names that an
// earlier root already holds.
//
// "Scan_Zelk2": the section's scan on its own thread (reading each new name's header and names, then
// the sort) while the benchmark's thread plays the menu: a frame is the section's update and the
// drawing of its list, again and again until the scan has ended. "longest_frame_ms" is the longest
// of those frames: it must stay far below the 16.7 ms of a frame. "Scan_Peer": the least the scan
// costs, a bare enumeration of the three folders keeping the first of each name and a read of each
// kept file's 17-byte header.
//
// "Preview_Zelk2": reading the picture of a level with a 96 × 48 preview chunk behind 64 × 64
// layers and their events, as LoadPreview() does before it makes the texture (which needs a
// window); "Preview_Peer": a plain read of the same file and the inflate of its whole body.

#include "BenchmarkSupport.h"

#include "../Tests/Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "../Tests/Zelk2/UI/Menu/MenuTestSupport.h"

#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Formats/LevelPreview.h"
#include "Zelk2/UI/Menu/CustomLevelSelectSection.h"

#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

namespace
{
	constexpr std::int32_t FileCount = 2000;
	/** The other 600 files repeat a name that another root holds. */
	constexpr std::int32_t UniqueCount = 1400;

	/** The roots in a temporary folder, written once per run. */
	class ScanStage
	{
	public:
		static ScanStage& get()
		{
			static ScanStage stage;
			return stage;
		}

		std::filesystem::path roots[3];
		std::string previewFile;

		~ScanStage()
		{
			std::error_code error;
			std::filesystem::remove_all(_folder, error);
		}

	private:
		std::filesystem::path _folder;

		ScanStage()
		{
			_folder = std::filesystem::temp_directory_path() / ("zelk2-custom-levels-bench-" + std::to_string(::getpid()));
			const char* names[3] = {"user", "content", "cache"};
			for (std::int32_t r = 0; r < 3; r++) {
				roots[r] = _folder / names[r];
				std::filesystem::create_directories(roots[r] / "Episodes" / "unknown");
			}
			Fixtures::LevelFile level;
			level.layers.push_back(Fixtures::LevelFileWriter::TileLayer(32, 16));
			level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(32, 16));
			level.secondaryText = "Someone";
			// 1,400 names spread over the roots in turn, then 600 of them once more in the next root.
			auto writeLevel = [&](std::int32_t root, std::int32_t number) {
				level.displayName = "Level " + std::to_string(number);
				const std::string data = Fixtures::LevelFileWriter::Write(level);
				std::ofstream((roots[root] / "Episodes" / "unknown" / ("level" + std::to_string(number) + ".qzl")).string(), std::ios::binary)
					.write(data.data(), std::streamsize(data.size()));
			};
			for (std::int32_t i = 0; i < UniqueCount; i++) {
				writeLevel(i % 3, i);
			}
			for (std::int32_t i = 0; i < FileCount - UniqueCount; i++) {
				writeLevel((i % 3 + 1) % 3, i);
			}

			Fixtures::LevelFile pictured;
			pictured.layers.push_back(Fixtures::LevelFileWriter::TileLayer(64, 64));
			pictured.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(64, 64));
			pictured.events.resize(64 * 64);
			for (std::size_t i = 0; i < pictured.events.size(); i += 7) {
				pictured.events[i].type = std::uint16_t(1 + i % 50);
				pictured.events[i].flags = 0x00;
			}
			std::vector<std::uint32_t> colours(96 * 48);
			for (std::size_t i = 0; i < colours.size(); i++) {
				colours[i] = std::uint32_t(i * 2654435761u) & 0xFFFFFF;
			}
			pictured.chunks.push_back(Fixtures::LevelFileWriter::PreviewChunk(96, 48, colours));
			previewFile = (_folder / "pictured.qzl").string();
			const std::string data = Fixtures::LevelFileWriter::Write(pictured);
			std::ofstream(previewFile, std::ios::binary).write(data.data(), std::streamsize(data.size()));

			auto view = [](const std::filesystem::path& path) {
				static std::vector<std::string> kept;
				kept.push_back(path.string());
				return Haxel::Containers::StringView(kept.back().data(), kept.back().size());
			};
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetHeadless(true);
			resolver.SetContentRoots(view(roots[0]), view(roots[1]), view(roots[2]), "");
		}
	};

	/** A menu that draws nothing: the section's own work per frame is what is measured. */
	class QuietContainer final : public MenuTesting::TestContainer
	{
	public:
		void DrawStringShadow(Haxel::Containers::StringView, std::int32_t&, float, float, std::uint16_t, Zelk2::UI::Alignment, const Vorn::Colorf&, float,
			float, float, float, float, float, float) override
		{
		}
		void DrawElement(Zelk2::AnimState, std::int32_t, float, float, std::uint16_t, Zelk2::UI::Alignment, const Vorn::Colorf&, float, float, bool,
			bool) override
		{
		}
	};

	void Scan_Zelk2(benchmark::State& state)
	{
		ScanStage::get();
		double longest = 0.0;
		std::int64_t frames = 0;
		std::size_t listed = 0;
		for (auto _ : state) {
			QuietContainer container;
			container.ComputeUiViewSize(container.viewSize);
			auto owned = std::make_unique<Zelk2::UI::Menu::CustomLevelSelectSection>(false, false, false);
			auto* section = owned.get();
			if (!section->StartIndexing()) {
				state.SkipWithError("no thread");
				return;
			}
			container.SwitchToSection(std::move(owned));
			container.hold(Vorn::KeySym::DOWN);
			while (!section->IsIndexingComplete()) {
				const auto start = std::chrono::steady_clock::now();
				container.frame();
				section->OnDraw(nullptr);
				section->OnDrawClipped(nullptr);
				longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
				frames++;
			}
			listed = section->GetItemCount();
			container.clearSections();
		}
		state.counters["longest_frame_ms"] = longest;
		state.counters["frames"] = double(frames) / double(state.iterations());
		state.counters["listed"] = double(listed);
	}

	void Scan_Peer(benchmark::State& state)
	{
		const ScanStage& stage = ScanStage::get();
		std::size_t listed = 0;
		for (auto _ : state) {
			std::unordered_set<std::string> seen;
			listed = 0;
			for (const std::filesystem::path& root : stage.roots) {
				for (const auto& entry : std::filesystem::directory_iterator(root / "Episodes" / "unknown")) {
					if (!seen.insert(entry.path().filename().string()).second) {
						continue;
					}
					if (std::FILE* file = std::fopen(entry.path().c_str(), "rb")) {
						char header[17];
						listed += (std::fread(header, 1, sizeof(header), file) == sizeof(header) ? 1 : 0);
						std::fclose(file);
					}
				}
			}
			benchmark::DoNotOptimize(listed);
		}
		state.counters["listed"] = double(listed);
	}

	void Preview_Zelk2(benchmark::State& state)
	{
		const ScanStage& stage = ScanStage::get();
		const Haxel::Containers::StringView path(stage.previewFile.data(), stage.previewFile.size());
		for (auto _ : state) {
			std::unique_ptr<Haxel::IO::FileStream> stream = Haxel::IO::FileSystem::OpenRead(path, 8192);
			Zelk2::Formats::LevelPreview preview;
			if (!Zelk2::Formats::ReadLevelPreview(*stream, preview)) {
				state.SkipWithError("no picture");
				return;
			}
			benchmark::DoNotOptimize(preview.Pixels.get());
		}
	}

	void Preview_Peer(benchmark::State& state)
	{
		const ScanStage& stage = ScanStage::get();
		std::vector<std::uint8_t> body(1 << 20);
		for (auto _ : state) {
			std::ifstream in(stage.previewFile, std::ios::binary);
			const std::string file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
			z_stream z{};
			inflateInit2(&z, -15);
			z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(file.data() + 17));
			z.avail_in = uInt(file.size() - 17);
			z.next_out = body.data();
			z.avail_out = uInt(body.size());
			inflate(&z, Z_FINISH);
			benchmark::DoNotOptimize(z.total_out);
			inflateEnd(&z);
		}
	}

	BENCHMARK(Scan_Zelk2)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(Scan_Peer)->Unit(benchmark::kMillisecond)->UseRealTime();
	BENCHMARK(Preview_Zelk2)->Unit(benchmark::kMicrosecond);
	BENCHMARK(Preview_Peer)->Unit(benchmark::kMicrosecond);
}

int main(int argc, char** argv)
{
	return Benchmarks::RunWithRatios(argc, argv, "Zelk2", "Zelk2 time / peer time (below 1: Zelk2 is faster)", {"longest_frame_ms"});
}
