// The HUD's frame beside a straight peer, one frame per iteration, through the OpenGL stage of the
// sprite benchmarks with the shipped content ("UI/HUD", the small font):
// - Frame: four players in split screen, each with its weapon wheel open and two weapons, the touch
//   controls shown, a coin counter, a level text, the frame rate and the performance overlay as a
//   texture. Ours is the HUD's update and draw step; the peer draws the same number of quads and
//   glyphs straight through a canvas, without looking anything up. The ratio tells what the HUD's
//   lookups, layout and wheel meshes cost over the drawing itself.
// - Frame beside "Keyed": the HUD's own rules do work that straight peer skips: its quads are
//   textured sprites, its text lies in glyph batches of two tints and many layers, and each wheel
//   draws its arcs as meshes whose points are worked out from their angles. The keyed peer does the
//   same plainly: as many textured quads, the glyphs straight into the batches the HUD began, and
//   the wheels' meshes of the same sizes with a cosine and a sine for every point, so that the HUD
//   beside it measures the HUD's own logic.
// The level is written with the tests' level writer and the minimal tile set; the device's own
// work is not counted.

#include "BenchmarkSupport.h"
#include "SpriteStage.h"

#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"
#include "Zelk2/Multiplayer/Fixtures/NullRootController.h"
#include "Zelk2/Tiles/Fixtures/MinimalTileSet.h"

#include <Shared/IO/FileSystem.h>
#include <Vorn/Graphics/Material.h>
#include <Vorn/Graphics/RHI/DrawFlags.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Viewport.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/EventType.h>
#include <Zelk2/IScreenHandler.h>
#include <Zelk2/LevelHandler/LevelHandler.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Canvas.h>
#include <Zelk2/UI/Font.h>
#include <Zelk2/UI/HUD.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
	using namespace Vorn;
	using Zelk2::UI::HUD;

	constexpr std::int32_t ViewWidth = 720;
	constexpr std::int32_t ViewHeight = 405;

	/** Four players whose gamepad holds ChangeWeapon: every wheel opens. */
	class WheelLevel : public Zelk2::LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;

		bool IsActionPressedEx(Zelk2::Actors::Player* player, Zelk2::PlayerAction action, bool includeGamepads, bool& isGamepad) override
		{
			if (action == Zelk2::PlayerAction::ChangeWeapon) {
				isGamepad = true;
				return true;
			}
			return LevelHandler::IsActionPressedEx(player, action, includeGamepads, isGamepad);
		}
	};

	/** The level and its tile set in a scratch folder; everything else from the shipped content. */
	class Stage
	{
	public:
		static Stage& get()
		{
			static Stage stage;
			return stage;
		}

		bool IsValid() const
		{
			return _level != nullptr && _level->GetHUD() != nullptr && _font != nullptr && _font->GetTexture() != nullptr;
		}
		WheelLevel& level()
		{
			return *_level;
		}
		Zelk2::UI::Font* font() const
		{
			return _font;
		}

	private:
		Stage()
		{
			if (!SpriteBench::Stage::get().IsValid()) {
				return;
			}
			char folder[] = "/tmp/zelk2-hud-bench-XXXXXX";
			if (::mkdtemp(folder) == nullptr) {
				return;
			}
			_folder = folder;
			write("Tiles.qzt", Fixtures::MinimalTileSet(2));
			Fixtures::LevelFile level;
			level.tileSetName = "Tiles";
			level.animatedTilesOffset = 1024;
			constexpr std::int32_t W = 60, H = 30;
			level.layers.push_back(Fixtures::LevelFileWriter::SpriteLayer(W, H, std::vector<Fixtures::LevelFileCell>(std::size_t(W) * H)));
			level.events.resize(std::size_t(W) * H);
			level.events[std::size_t(10) * W + 10] = {std::uint16_t(Zelk2::EventType::PlayerStart), 0x00, 0, 0, {0x0F}};
			write("hud.qzl", Fixtures::LevelFileWriter::Write(level));

			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetContentPathOverride([this](Haxel::Containers::StringView name) {
				std::string path;
				if (name.hasSuffix(".qzt")) {
					path = _folder + "/Tiles.qzt";
				} else if (name.hasSuffix(".qzl")) {
					path = _folder + "/hud.qzl";
				} else {
					path = std::string(ZELK2_CONTENT_DIR) + "/" + std::string(name.data(), name.size());
				}
				return Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size()));
			});
			_font = resolver.RequestFont(0);

			Zelk2::PreferencesCache::WeaponWheel = 2;
			Zelk2::PreferencesCache::ShowPerformanceMetrics = 2;
			_level = Zelk2::IScreenHandler::Create<WheelLevel>(&_root);
			Zelk2::LevelInitialization levelInit;
			levelInit.LevelName = "bench/hud";
			for (std::int32_t i = 0; i < 4; i++) {
				levelInit.PlayerCarryOvers[i].Type = std::uint8_t(1 + i % 3);
			}
			if (!_level->Initialize(levelInit)) {
				_level = nullptr;
				return;
			}
			_level->OnInitializeViewport(ViewWidth, ViewHeight);
			for (Zelk2::Actors::Player* player : _level->GetPlayers()) {
				player->_inventory.weaponAmmo[0] = 0xFFFF;
				player->_inventory.weaponAmmo[1] = 0x0A00;
				player->_score = 123456;
			}
			HUD* hud = _level->GetHUD();
			hud->ShowCoins(12);
			hud->ShowLevelText("A level of four players");
			// The touch controls are shown from a touch on nothing.
			Vorn::TouchEvent touch;
			touch.type = Vorn::TouchEventType::Down;
			touch.count = 1;
			touch.actionIndex = 9;
			touch.pointers[0] = Vorn::TouchEvent::Pointer{9, 0.5f, 0.5f, 1.0f};
			std::uint32_t actions = 0;
			Vector2f joystick;
			hud->HandleTouchEvent(touch, actions, joystick);
		}
		~Stage()
		{
			Zelk2::ContentResolver::Get().SetContentPathOverride({});
			_level = nullptr;
			Viewport::GetChain().clear();
			for (const char* file : {"Tiles.qzt", "hud.qzl"}) {
				std::remove((_folder + "/" + file).c_str());
			}
			::rmdir(_folder.c_str());
		}

		void write(const std::string& file, const std::string& bytes)
		{
			if (FILE* out = std::fopen((_folder + "/" + file).c_str(), "wb")) {
				std::fwrite(bytes.data(), 1, bytes.size(), out);
				std::fclose(out);
			}
		}

		std::string _folder;
		MultiplayerTesting::NullRootController _root;
		std::shared_ptr<WheelLevel> _level;
		Zelk2::UI::Font* _font = nullptr;
	};

	/** What one draw step of a canvas put into the queue. */
	struct FrameOutput
	{
		std::int32_t commands = 0;
		std::uint32_t glyphs = 0;
	};

	FrameOutput countOf(const Zelk2::UI::Canvas& canvas)
	{
		FrameOutput output;
		output.commands = canvas.GetRenderCommandsUsed();
		for (const Zelk2::UI::Canvas::GlyphBatch& batch : canvas.GetGlyphBatches()) {
			output.glyphs += batch.GlyphCount;
		}
		return output;
	}

	/** The same number of quads and glyphs as the HUD drew, straight: solid quads and strings of 12 glyphs. */
	class StraightCanvas final : public Zelk2::UI::Canvas
	{
	public:
		StraightCanvas(FrameOutput output, Zelk2::UI::Font* font) : _output(output), _font(font) {}

		bool OnDraw(RenderQueue& queue) override
		{
			Canvas::OnDraw(queue);
			ViewSize = Vector2i(ViewWidth, ViewHeight);
			for (std::int32_t q = 0; q < _output.commands; q++) {
				DrawSolid(Vector2f(float(q % 40) * 16.0f, float(q / 40) * 16.0f), 100, Vector2f(12.0f, 12.0f), Colorf(0.1f, 0.1f, 0.1f, 0.5f));
			}
			std::int32_t charOffset = 0;
			for (std::uint32_t drawn = 0; drawn < _output.glyphs; drawn += 12) {
				const std::uint32_t count = std::min<std::uint32_t>(12u, _output.glyphs - drawn);
				_font->DrawString(this, Haxel::Containers::StringView("x10 00123456", count), charOffset, 100.0f, float(drawn % 400), 200,
					Zelk2::UI::Alignment::TopLeft, Zelk2::UI::Font::DefaultColor, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.96f);
			}
			return false;
		}

	private:
		FrameOutput _output;
		Zelk2::UI::Font* _font;
	};

	/** The glyphs one glyph batch of the HUD held. */
	struct BatchShare
	{
		const Vorn::Texture* texture = nullptr;
		bool tinted = false;
		std::uint16_t layer = 0;
		std::uint32_t glyphs = 0;
	};

	/** One wheel's meshes: how many and their points in all. */
	struct WheelShare
	{
		std::int32_t meshes = 0;
		std::int32_t points = 0;
	};

	/** The HUD's frame done plainly: textured quads, the glyphs in the HUD's batches, the wheels' meshes. */
	class KeyedCanvas final : public Zelk2::UI::Canvas
	{
	public:
		KeyedCanvas(std::int32_t quads, std::vector<BatchShare> batches, std::vector<WheelShare> wheels, Zelk2::UI::Font* font)
			: _quads(quads), _batches(std::move(batches)), _wheels(std::move(wheels)), _font(font)
		{
			std::sort(_batches.begin(), _batches.end(),
				[](const BatchShare& a, const BatchShare& b) { return (a.tinted != b.tinted ? a.tinted : a.layer > b.layer); });
			for (const WheelShare& wheel : _wheels) {
				_points.resize(std::max<std::size_t>(_points.size(), std::size_t(wheel.points) * 4));
			}
		}

		bool OnDraw(RenderQueue& queue) override
		{
			Canvas::OnDraw(queue);
			ViewSize = Vector2i(ViewWidth, ViewHeight);
			const Vorn::Texture& texture = *_font->GetTexture();
			for (std::int32_t q = 0; q < _quads; q++) {
				DrawPalettedTexture(texture, Vector2f(float(q % 40) * 16.0f, float(q / 40) * 16.0f), 100, Vector2f(12.0f, 12.0f),
					Vector4f(0.05f, 0.0f, 0.1f, 0.0f), Colorf(1.0f, 1.0f, 1.0f, 0.8f), false, -1);
			}
			for (std::size_t i = 0; i < _batches.size(); i++) {
				const BatchShare& batch = _batches[i];
				const Colorf color = (batch.tinted ? Colorf(0.0f, 0.0f, 0.0f, 0.3f) : Zelk2::UI::Font::DefaultColor);
				std::int32_t charOffset = 0;
				if (i + 1 < _batches.size() && _batches[i + 1].tinted == batch.tinted && _batches[i + 1].layer + 1 == batch.layer) {
					// Strings on the batch's layer and the one below, as the HUD's strings alternate.
					const std::uint32_t glyphs = batch.glyphs + _batches[i + 1].glyphs;
					for (std::uint32_t drawn = 0; drawn < glyphs; drawn += 12) {
						const std::uint32_t count = std::min<std::uint32_t>(12u, glyphs - drawn);
						_font->DrawString(this, Haxel::Containers::StringView("x10 00123456", count), charOffset, 100.0f, float(drawn % 400), batch.layer,
							Zelk2::UI::Alignment::TopLeft, color, 1.0f);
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
			// Each mesh a command of the mesh program, its points on an arc, each from its own angle.
			RHI::ShaderProgram* program = RenderResources::GetDefaultShaderProgram(Material::ShaderProgramType::MeshSprite);
			std::size_t used = 0;
			for (const WheelShare& wheel : _wheels) {
				for (std::int32_t m = 0; m < wheel.meshes; m++) {
					const std::int32_t first = wheel.points * m / wheel.meshes;
					const std::int32_t count = wheel.points * (m + 1) / wheel.meshes - first;
					float* points = _points.data() + std::size_t(first) * 4;
					for (std::int32_t j = 0; j < count; j++) {
						const float angle = -1.5f + float(j) * 0.8f / float(std::max(count - 1, 1));
						points[j * 4] = 360.0f + std::cos(angle) * 40.0f;
						points[j * 4 + 1] = 200.0f + std::sin(angle) * 40.0f;
						points[j * 4 + 2] = 0.15f + 0.7f * float(j) / float(std::max(count - 1, 1));
						points[j * 4 + 3] = 0.0f;
					}
					if (used == _meshes.size()) {
						_meshes.push_back(std::make_unique<RenderCommand>());
						_meshes.back()->GetMaterial().SetBlendingEnabled(true);
					}
					RenderCommand& command = *_meshes[used++];
					Material& material = command.GetMaterial();
					if (material.GetShaderProgram() != program) {
						material.SetShaderProgram(program);
						material.ReserveUniformsDataMemory();
					}
					command.GetGeometry().SetDrawParameters(RHI::PrimitiveType::LineStrip, 0, std::uint32_t(count));
					command.GetGeometry().SetNumElementsPerVertex(4);
					command.GetGeometry().SetHostVertexPointer(points);
					material.SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::OneMinusSrcAlpha);
					command.RefreshUniformLookups();
					if (auto* texRect = command.GetTexRectUniform()) {
						texRect->SetFloatValue(1.0f, 0.0f, 1.0f, 0.0f);
					}
					if (auto* spriteSize = command.GetSpriteSizeUniform()) {
						spriteSize->SetFloatValue(1.0f, 1.0f);
					}
					if (auto* color = command.GetColorUniform()) {
						color->SetFloatValue(1.0f, 1.0f, 1.0f, 0.5f);
					}
					command.SetTransformation();
					command.SetLayer(100);
					material.SetTexture(0, &texture);
					queue.AddCommand(&command);
				}
			}
			return false;
		}

	private:
		std::int32_t _quads;
		std::vector<BatchShare> _batches;
		std::vector<WheelShare> _wheels;
		Zelk2::UI::Font* _font;
		std::vector<float> _points;
		std::vector<std::unique_ptr<RenderCommand>> _meshes;
	};

	FrameOutput hudFrame(HUD& hud, RenderQueue& queue)
	{
		hud.OnUpdate(1.0f);
		hud.OnDraw(queue);
		FrameOutput output = countOf(hud);
		for (std::int32_t i = 0; i < 4; i++) {
			output.commands += hud.GetWeaponWheel(i).RenderCommandsUsed;
		}
		queue.Clear();
		return output;
	}

	bool ready(benchmark::State& state)
	{
		if (!Stage::get().IsValid()) {
			state.SkipWithError("no OpenGL context, no shipped content or the level did not start");
			return false;
		}
		return true;
	}

	void Frame_HUD(benchmark::State& state)
	{
		if (!ready(state)) {
			return;
		}
		HUD& hud = *Stage::get().level().GetHUD();
		RenderQueue queue;
		// The wheels open and the overlay gets its first text before the steady frames.
		for (std::int32_t i = 0; i < 30; i++) {
			hudFrame(hud, queue);
		}
		FrameOutput output;
		for (auto _ : state) {
			output = hudFrame(hud, queue);
		}
		state.counters["commands"] = double(output.commands);
		state.counters["glyphs"] = double(output.glyphs);
	}

	void Frame_Straight(benchmark::State& state)
	{
		if (!ready(state)) {
			return;
		}
		HUD& hud = *Stage::get().level().GetHUD();
		RenderQueue queue;
		for (std::int32_t i = 0; i < 30; i++) {
			hudFrame(hud, queue);
		}
		const FrameOutput wanted = hudFrame(hud, queue);
		StraightCanvas canvas(wanted, Stage::get().font());
		for (auto _ : state) {
			canvas.OnDraw(queue);
			benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
			queue.Clear();
		}
		const FrameOutput drawn = countOf(canvas);
		state.counters["commands"] = double(drawn.commands);
		state.counters["glyphs"] = double(drawn.glyphs);
	}

	void Frame_Keyed(benchmark::State& state)
	{
		if (!ready(state)) {
			return;
		}
		HUD& hud = *Stage::get().level().GetHUD();
		RenderQueue queue;
		for (std::int32_t i = 0; i < 30; i++) {
			hudFrame(hud, queue);
		}
		hudFrame(hud, queue);
		std::vector<BatchShare> batches;
		for (const Zelk2::UI::Canvas::GlyphBatch& batch : hud.GetGlyphBatches()) {
			if (batch.GlyphCount > 0) {
				batches.push_back(BatchShare{batch.Texture, batch.IsTinted, batch.Layer, batch.GlyphCount});
			}
		}
		std::vector<WheelShare> wheels;
		for (std::int32_t i = 0; i < 4; i++) {
			wheels.push_back(WheelShare{hud.GetWeaponWheel(i).RenderCommandsUsed, hud.GetWeaponWheel(i).VerticesUsed});
		}
		KeyedCanvas canvas(hud.GetRenderCommandsUsed(), std::move(batches), std::move(wheels), Stage::get().font());
		for (auto _ : state) {
			canvas.OnDraw(queue);
			benchmark::DoNotOptimize(queue.GetTransparentCommands().size());
			queue.Clear();
		}
		FrameOutput drawn = countOf(canvas);
		for (std::int32_t i = 0; i < 4; i++) {
			drawn.commands += hud.GetWeaponWheel(i).RenderCommandsUsed;
		}
		state.counters["commands"] = double(drawn.commands);
		state.counters["glyphs"] = double(drawn.glyphs);
	}
}

BENCHMARK(Frame_HUD)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_Straight)->Unit(benchmark::kMicrosecond);
BENCHMARK(Frame_Keyed)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
	benchmark::Initialize(&argc, argv);
	Benchmarks::RatioReporter reporter("HUD",
		"HUD frame time / the same quads and glyphs drawn straight (aim: at most 1.3), and / the same with the HUD's rules done plainly",
		{"commands", "glyphs"});
	benchmark::RunSpecifiedBenchmarks(&reporter);
	benchmark::Shutdown();
	return 0;
}
