// The main menu's frame: the draw steps of its three canvases over the shipped menu content (the
// background command, the title, the version line and the begin section; "MenuFrame"), and the same
// while a section change slides ("TransitionFrame"), each beside a canvas that draws the same number
// of quads and glyph instances straight, without the menu's logic ("_Canvas", the least work the
// same output costs through the canvas). The aim is at most 1.3 times the straight canvas, far
// below the 16.7 ms of a frame ("frames" gives the share of one frame). The menu's own rules do work
// that canvas skips: its text is drawn on three canvases and in two tints (the shadows), and every
// glyph batch one of them begins costs its setup. "_Batches" draws the same quads and glyphs
// straight on three canvases with the glyph batches the menu's canvases began (texture, tint and
// layer), so that the menu beside it measures the menu's own logic.
//
// "EpisodeScan_Menu": the episode selection's constructor over 50 episodes with both pictures, the
// stall on the main thread when "Play Story" is chosen; "frames" gives it in frames of 16.7 ms.
// The OpenGL build only.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Shared/IO/FileStream.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/RenderQueue.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/Rendering/GameShaderCatalogue.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/Font.h"
#include "Zelk2/UI/Menu/EpisodeSelectSection.h"
#include "Zelk2/UI/Menu/Core/MainMenu.h"
#include "Zelk2/UI/Menu/SimpleMessageSection.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
	using namespace Vorn;
	constexpr double FrameSeconds = 1.0 / 60.0;

	class IdleRoot final : public Zelk2::IRootController
	{
	public:
		void InvokeAsync(Haxel::Containers::Function<void()>&&) override {}
		void InvokeAsyncWithOwner(std::weak_ptr<void>&&, Haxel::Containers::Function<void()>&&) override {}
		void GoToMainMenu(bool) override {}
		void ChangeLevel(Zelk2::LevelInitialization&&) override {}
		bool HasResumableState() override
		{
			return true;
		}
		void ResumeSavedState() override {}
		bool SaveCurrentStateIfAny() override
		{
			return false;
		}
		void RefreshCursorMode() override {}
		void ConnectToServer(Haxel::Containers::StringView, std::uint16_t, Haxel::Containers::StringView) override {}
		bool CreateServer(Zelk2::Multiplayer::ServerInitialization&&) override
		{
			return false;
		}
		std::uint32_t GetStateFlags() const override
		{
			return Zelk2::RootControllerFlags::IsVerified | Zelk2::RootControllerFlags::IsPlayable;
		}
		Haxel::Containers::StringView GetNewestVersion() const override
		{
			return "3.9.1";
		}
		float GetConversionProgress() const override
		{
			return -1.0f;
		}
		void RefreshCacheLevels(bool, Zelk2::Compatibility::ConversionProgress) override {}
	};

	/** The menu with its view fixed at the render size of a 720 × 405 window. */
	class BenchMenu final : public Zelk2::UI::Menu::MainMenu
	{
	public:
		using MainMenu::MainMenu;
		Vector2i GetViewSize() override
		{
			return Vector2i(720, 405);
		}
	};

	/** The content the program ships as the content root, a cache folder for the episodes, and the canvas programs. */
	class MenuStage
	{
	public:
		static MenuStage& get()
		{
			static MenuStage stage;
			return stage;
		}

		bool IsValid() const
		{
			return SpriteBench::Stage::get().IsValid() && _valid;
		}

		std::filesystem::path Cache() const
		{
			return _folder / "Cache";
		}

	private:
		std::filesystem::path _folder;
		bool _valid = false;

		MenuStage()
		{
			if (!SpriteBench::Stage::get().IsValid()) {
				return;
			}
			_folder = std::filesystem::temp_directory_path() / ("zelk2-menu-bench-" + std::to_string(::getpid()));
			std::filesystem::create_directories(_folder / "Cache");
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			const std::string content = ZELK2_CONTENT_DIR;
			const std::string cache = Cache().string();
			resolver.SetContentRoots("", Haxel::Containers::StringView(content.data(), content.size()), Haxel::Containers::StringView(cache.data(), cache.size()),
				"");
			_valid = true;
			for (auto [slot, entry, mode] : {std::tuple{Zelk2::Rendering::PrecompiledShader::Colorized, ShaderCompiler::GameProgram::Colorized, Shader::Introspection::Enabled},
					 std::tuple{Zelk2::Rendering::PrecompiledShader::BatchedColorized, ShaderCompiler::GameProgram::BatchedColorized, Shader::Introspection::NoUniformsInBlocks},
					 std::tuple{Zelk2::Rendering::PrecompiledShader::PaletteRemap, ShaderCompiler::GameProgram::PaletteRemap, Shader::Introspection::Enabled},
					 std::tuple{Zelk2::Rendering::PrecompiledShader::TexturedBackground, ShaderCompiler::GameProgram::TexturedBackground, Shader::Introspection::Enabled},
					 std::tuple{Zelk2::Rendering::PrecompiledShader::TexturedBackgroundDither, ShaderCompiler::GameProgram::TexturedBackground, Shader::Introspection::Enabled}}) {
				const ShaderCompiler::Program& record = ShaderCompiler::GetGameProgram(entry);
				const char* define = (slot == Zelk2::Rendering::PrecompiledShader::TexturedBackgroundDither ? "DITHER" : nullptr);
				std::unique_ptr<Shader> shader = resolver.CompileShader(record.name, record, define, mode);
				_valid = _valid && shader != nullptr && shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked();
				resolver.SetPrecompiledShader(slot, std::move(shader));
			}
			RenderResources::RegisterBatchedShader(resolver.GetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::Colorized)->GetShaderProgram(),
				resolver.GetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::BatchedColorized)->GetShaderProgram());
		}
	};

	/** Draw steps of the three canvases into one queue, emptied afterwards; what the menu drew is counted. */
	struct FrameOutput
	{
		std::int32_t commands = 0;
		std::uint32_t glyphs = 0;
	};

	FrameOutput drawMenu(Zelk2::UI::Menu::MainMenu& menu, RenderQueue& queue)
	{
		FrameOutput output;
		for (std::int32_t i = 0; i < 3; i++) {
			Zelk2::UI::Canvas* canvas = menu.GetCanvas(i);
			canvas->OnDraw(queue);
			output.commands += canvas->GetRenderCommandsUsed();
			for (const Zelk2::UI::Canvas::GlyphBatch& batch : canvas->GetGlyphBatches()) {
				output.glyphs += batch.GlyphCount;
			}
		}
		queue.Clear();
		return output;
	}

	/** A canvas drawing `quads` solid quads and `glyphs` glyphs of the small font in strings of 12, straight. */
	class StraightCanvas final : public Zelk2::UI::Canvas
	{
	public:
		StraightCanvas(FrameOutput output, Zelk2::UI::Font* font) : _output(output), _font(font) {}

		bool OnDraw(RenderQueue& queue) override
		{
			Canvas::OnDraw(queue);
			ViewSize = Vector2i(720, 405);
			for (std::int32_t q = 0; q < _output.commands; q++) {
				DrawSolid(Vector2f(float(q % 40) * 16.0f, float(q / 40) * 16.0f), 500, Vector2f(12.0f, 12.0f), Colorf(0.1f, 0.1f, 0.1f, 0.5f));
			}
			std::int32_t charOffset = 0;
			for (std::uint32_t drawn = 0; drawn < _output.glyphs; drawn += 12) {
				const std::uint32_t count = std::min<std::uint32_t>(12u, _output.glyphs - drawn);
				_font->DrawString(this, Haxel::Containers::StringView("PlayMultiplr", count), charOffset, 100.0f, float(drawn % 400), 700,
					Zelk2::UI::Alignment::Center, Zelk2::UI::Font::DefaultColor, 0.9f);
			}
			return false;
		}

	private:
		FrameOutput _output;
		Zelk2::UI::Font* _font;
	};

	/** The glyphs one glyph batch of a canvas held. */
	struct BatchShare
	{
		const Vorn::Texture* texture = nullptr;
		bool tinted = false;
		std::uint16_t layer = 0;
		std::uint32_t glyphs = 0;
	};

	/**
		A canvas drawing the quads of one of the menu's canvases and the glyphs of its batches
		straight, in strings of 12 where two batches are the two layers of one string.
	*/
	class KeyedCanvas final : public Zelk2::UI::Canvas
	{
	public:
		KeyedCanvas(std::int32_t quads, std::vector<BatchShare> batches) : _quads(quads), _batches(std::move(batches))
		{
			std::sort(_batches.begin(), _batches.end(),
				[](const BatchShare& a, const BatchShare& b) { return (a.tinted != b.tinted ? a.tinted : a.layer > b.layer); });
		}

		bool OnDraw(RenderQueue& queue) override
		{
			Canvas::OnDraw(queue);
			ViewSize = Vector2i(720, 405);
			for (std::int32_t q = 0; q < _quads; q++) {
				DrawSolid(Vector2f(float(q % 40) * 16.0f, float(q / 40) * 16.0f), 500, Vector2f(12.0f, 12.0f), Colorf(0.1f, 0.1f, 0.1f, 0.5f));
			}
			for (std::size_t i = 0; i < _batches.size(); i++) {
				const BatchShare& batch = _batches[i];
				Zelk2::UI::Font* font = fontOf(batch.texture);
				const Colorf color = (batch.tinted ? Colorf(0.0f, 0.0f, 0.0f, 0.3f) : Zelk2::UI::Font::DefaultColor);
				std::int32_t charOffset = 0;
				const bool paired = (i + 1 < _batches.size() && _batches[i + 1].tinted == batch.tinted && _batches[i + 1].layer + 1 == batch.layer);
				if (paired) {
					// Strings on the batch's layer and the one below, as the menu's strings alternate.
					const std::uint32_t glyphs = batch.glyphs + _batches[i + 1].glyphs;
					for (std::uint32_t drawn = 0; drawn < glyphs; drawn += 12) {
						const std::uint32_t count = std::min<std::uint32_t>(12u, glyphs - drawn);
						font->DrawString(this, Haxel::Containers::StringView("PlayMultiplr", count), charOffset, 100.0f, float(drawn % 400), batch.layer,
							Zelk2::UI::Alignment::Center, color, 0.9f);
					}
					i++;
				} else {
					// A string would spread over two layers: the glyphs go into the batch of the one layer straight.
					Vorn::Shader* tint =
						(batch.tinted ? Zelk2::ContentResolver::Get().GetPrecompiledShader(Zelk2::Rendering::PrecompiledShader::Colorized) : nullptr);
					const std::int32_t index = AcquireGlyphBatch(batch.texture, tint, batch.layer);
					for (std::uint32_t drawn = 0; drawn < batch.glyphs; drawn++) {
						DrawGlyph(index, tint, Vector2f(float(drawn % 40) * 9.0f, 300.0f), Vector2f(8.0f, 11.0f), Vector4f(0.05f, 0.0f, 0.1f, 0.0f), color,
							batch.glyphs - drawn);
					}
					FinishGlyphBatches();
				}
			}
			return false;
		}

	private:
		std::int32_t _quads;
		std::vector<BatchShare> _batches;

		static Zelk2::UI::Font* fontOf(const Vorn::Texture* texture)
		{
			Zelk2::UI::Font* medium = Zelk2::ContentResolver::Get().RequestFont(1);
			return (medium != nullptr && medium->GetTexture() == texture ? medium : Zelk2::ContentResolver::Get().RequestFont(0));
		}
	};

	enum class Peer
	{
		None,
		Straight,
		Batches,
	};

	void frameOf(benchmark::State& state, bool ours, bool transition, Peer peer = Peer::Straight)
	{
		if (!MenuStage::get().IsValid()) {
			state.SkipWithError("no OpenGL context or no game programs");
			return;
		}
		GetApplication().GetRenderingSettings().batchingEnabled = true;
		IdleRoot root;
		auto menu = Zelk2::IScreenHandler::Create<BenchMenu>(&root, false);
		menu->ComputeUiViewSize(menu->GetViewSize());
		for (int i = 0; i < 30; i++) {
			menu->OnBeginFrame();
		}
		if (transition) {
			// Frozen halfway: the draw steps never advance it.
			Zelk2::UI::Menu::SimpleMessageSection::Show(menu.get(), "A message over the first section", false);
			for (int i = 0; i < 8; i++) {
				menu->OnBeginFrame();
			}
		}
		RenderQueue queue;
		FrameOutput output;
		for (int i = 0; i < 3; i++) {
			output = drawMenu(*menu, queue);
		}
		StraightCanvas straight(output, Zelk2::ContentResolver::Get().RequestFont(0));
		std::vector<std::unique_ptr<KeyedCanvas>> keyed;
		for (std::int32_t i = 0; i < 3; i++) {
			std::vector<BatchShare> batches;
			for (const Zelk2::UI::Canvas::GlyphBatch& batch : menu->GetCanvas(i)->GetGlyphBatches()) {
				if (batch.GlyphCount > 0) {
					batches.push_back(BatchShare{batch.Texture, batch.IsTinted, batch.Layer, batch.GlyphCount});
				}
			}
			keyed.push_back(std::make_unique<KeyedCanvas>(menu->GetCanvas(i)->GetRenderCommandsUsed(), std::move(batches)));
		}
		std::uint32_t keyedGlyphs = 0;
		std::uint32_t keyedBatches = 0;
		double seconds = 0.0;
		for (auto _ : state) {
			const double start = SpriteBench::threadSeconds();
			if (ours) {
				benchmark::DoNotOptimize(drawMenu(*menu, queue).commands);
			} else if (peer == Peer::Batches) {
				for (const std::unique_ptr<KeyedCanvas>& canvas : keyed) {
					canvas->OnDraw(queue);
				}
				benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
				queue.Clear();
			} else {
				straight.OnDraw(queue);
				benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
				queue.Clear();
			}
			seconds += SpriteBench::threadSeconds() - start;
		}
		state.counters["frames"] = benchmark::Counter(seconds / FrameSeconds, benchmark::Counter::kAvgIterations);
		state.counters["quads"] = double(output.commands);
		state.counters["glyphs"] = double(output.glyphs);
		// The glyph batches the frame began, ours or the peer's.
		std::vector<const Zelk2::UI::Canvas*> drawn;
		if (ours) {
			drawn = {menu->GetCanvas(0), menu->GetCanvas(1), menu->GetCanvas(2)};
		} else if (peer == Peer::Batches) {
			drawn = {keyed[0].get(), keyed[1].get(), keyed[2].get()};
		} else {
			drawn = {&straight};
		}
		for (const Zelk2::UI::Canvas* canvas : drawn) {
			for (const Zelk2::UI::Canvas::GlyphBatch& batch : canvas->GetGlyphBatches()) {
				keyedGlyphs += batch.GlyphCount;
				keyedBatches += (batch.GlyphCount > 0 ? 1u : 0u);
			}
		}
		if (peer == Peer::Batches) {
			state.counters["glyphs"] = double(keyedGlyphs);
		}
		state.counters["batches"] = double(keyedBatches);
	}

	void MenuFrame_Menu(benchmark::State& state)
	{
		frameOf(state, true, false);
	}
	void MenuFrame_Canvas(benchmark::State& state)
	{
		frameOf(state, false, false);
	}
	void MenuFrame_Batches(benchmark::State& state)
	{
		frameOf(state, false, false, Peer::Batches);
	}
	void TransitionFrame_Menu(benchmark::State& state)
	{
		frameOf(state, true, true);
	}
	void TransitionFrame_Canvas(benchmark::State& state)
	{
		frameOf(state, false, true);
	}
	void TransitionFrame_Batches(benchmark::State& state)
	{
		frameOf(state, false, true, Peer::Batches);
	}

	/** 50 episode files of 320 × 200 and 160 × 40 pictures, each with its first level. */
	void writeEpisodes(const std::filesystem::path& cache)
	{
		auto put = [](std::string& out, const void* data, std::size_t size) { out.append(static_cast<const char*>(data), size); };
		auto image = [&put](std::string& out, std::uint16_t width, std::uint16_t height) {
			put(out, &width, 2);
			put(out, &height, 2);
			// QOI chunks: a run of up to 62 identical pixels per byte (0xC0 | run - 1).
			std::size_t left = std::size_t(width) * height;
			while (left > 0) {
				const std::size_t run = std::min<std::size_t>(left, 62);
				out += char(0xC0 | (run - 1));
				left -= run;
			}
		};
		for (int i = 0; i < 50; i++) {
			const std::string name = "episode" + std::to_string(i);
			std::string file;
			const std::uint64_t magic = 0x2095A59FF0BFBBEFull;
			put(file, &magic, 8);
			file += char(2);
			const std::uint16_t version = 0;
			put(file, &version, 2);
			auto text = [&file](const std::string& value) {
				file += char(value.size());
				file += value;
			};
			text("Episode " + std::to_string(i));
			const std::uint16_t position = std::uint16_t(i + 1);
			put(file, &position, 2);
			text("01_first");
			text(i == 0 ? "" : "episode" + std::to_string(i - 1));
			text("");
			image(file, 160, 40);
			image(file, 320, 200);
			std::filesystem::create_directories(cache / "Episodes" / name);
			std::ofstream(cache / "Episodes" / (name + ".qze"), std::ios::binary) << file;
			std::ofstream(cache / "Episodes" / name / "01_first.qzl", std::ios::binary) << "level";
		}
	}

	void EpisodeScan_Menu(benchmark::State& state)
	{
		if (!MenuStage::get().IsValid()) {
			state.SkipWithError("no OpenGL context");
			return;
		}
		static bool written = false;
		if (!written) {
			writeEpisodes(MenuStage::get().Cache());
			written = true;
		}
		std::size_t found = 0;
		double seconds = 0.0;
		for (auto _ : state) {
			// The files are read: the stall is wall time, not only this thread's.
			const auto start = std::chrono::steady_clock::now();
			Zelk2::UI::Menu::EpisodeSelectSection section(Zelk2::UI::Menu::EpisodeSelectMode::Story, false);
			found = section.GetItems().size();
			benchmark::DoNotOptimize(found);
			seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
		}
		state.counters["episodes"] = double(found);
		state.counters["frames"] = benchmark::Counter(seconds / FrameSeconds, benchmark::Counter::kAvgIterations);
	}
}

BENCHMARK(MenuFrame_Menu)->Unit(benchmark::kMicrosecond);
BENCHMARK(MenuFrame_Canvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(MenuFrame_Batches)->Unit(benchmark::kMicrosecond);
BENCHMARK(TransitionFrame_Menu)->Unit(benchmark::kMicrosecond);
BENCHMARK(TransitionFrame_Canvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(TransitionFrame_Batches)->Unit(benchmark::kMicrosecond);
BENCHMARK(EpisodeScan_Menu)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Benchmarks::RatioReporter reporter("Menu", "Main menu time / the same quads and glyphs drawn straight (the aim is at most 1.3), and / the same drawn straight in the menu's glyph batches",
		{"frames", "batches"});
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	std::error_code ignored;
	std::filesystem::remove_all(MenuStage::get().Cache().parent_path(), ignored);
	return 0;
}
