// The level's passes and the tile map's drawing in both builds, checked on the render queues they
// fill: the upscale pass's intermediate target and programs, the order in which a level registers
// its viewports, the combine pass's choice of the water program or of a plain copy of the scene
// where the light map would be full light, and the tile map's cached meshes,
// fixed layers, side bars and special layers.

#include "../LevelHandler/LevelTestSupport.h"
#include "../UI/CanvasTestSupport.h"
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/Shader.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/Rendering/CombineRenderPass.h>
#include <Zelk2/Rendering/GameShaderCatalogue.h>
#include <Zelk2/Rendering/LightingRenderPass.h>
#include <Zelk2/Rendering/PlayerViewport.h>
#include <Zelk2/Rendering/ShaderCompilation.h>
#include <Zelk2/Rendering/SpriteBatchRenderPass.h>
#include <Zelk2/Rendering/UpscaleRenderPass.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

using CanvasTesting::queued;
using CanvasTesting::uniformOf;
using LevelTesting::HeadlessLevel;
using LevelTesting::LevelContent;
using ShaderCompiler::GameProgram;
using Zelk2::ContentResolver;
using Zelk2::LevelHandler;
using Zelk2::PreferencesCache;
using Zelk2::Rendering::PlayerViewport;
using Zelk2::Rendering::PrecompiledShader;
using Zelk2::Rendering::UpscaleRenderPass;
using Zelk2::Rendering::UpscaleRenderPassWithLayers;

namespace
{
	// Makes the water level public so that a test can put the surface at an exact height without
	// playing the level. The inherited constructors let the test helpers create it like any
	// LevelHandler.
	class PassLevel : public LevelHandler
	{
	public:
		using LevelHandler::LevelHandler;
		using LevelHandler::_waterLevel;
	};

	/** An actor of the test that shines the lights it is given. */
	class Lamp final : public Zelk2::Actors::ActorBase
	{
	public:
		bool OnActivated(const Zelk2::Actors::ActorActivationDetails&) override
		{
			return true;
		}
		// Appends and does not assign, so lights already gathered in the list stay in it.
		void OnEmitLights(Haxel::Containers::SmallVectorImpl<Zelk2::Actors::LightEmitter>& out) override
		{
			out.append(lights.begin(), lights.end());
		}

		// A test replaces this list before each frame it draws; while it is empty the actor gives
		// no light.
		std::vector<Zelk2::Actors::LightEmitter> lights;
	};

	class LevelRenderPassesTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			// The base class sets up first and tears down last, so the programs compiled below
			// live and end within its span.
			SceneTest::SetUp();
			// The preferences are static and shared by the whole process. Each test starts from
			// these values and changes what it needs before it creates a pass or lays out the
			// views.
			PreferencesCache::RescaleMode = 0;
			PreferencesCache::BlurEffects = true;
			// Half resolution: a view 720 wide gets a light map of 360, on which the expected
			// sizes in the tests are based.
			PreferencesCache::LightingResolution = 50;
			PreferencesCache::RenderingResolution = 100;
			PreferencesCache::LowWaterQuality = false;
			PreferencesCache::UnalignedViewport = false;
			PreferencesCache::EnableReforgedCamera = true;
			PreferencesCache::PreferZoomOut = false;
			const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
			ContentResolver::Get().ApplyBasePalette(palette.data());
			compile(PrecompiledShader::LightingMesh, GameProgram::LightingMesh, nullptr, true);
			compile(PrecompiledShader::Blur, GameProgram::Blur);
			compile(PrecompiledShader::Downsample, GameProgram::Downsample);
			compile(PrecompiledShader::Combine, GameProgram::Combine);
			compile(PrecompiledShader::CombineWithWater, GameProgram::CombineWithWater);
			compile(PrecompiledShader::CombineWithWaterLow, GameProgram::CombineWithWaterLow);
			compile(PrecompiledShader::TileMapMesh, GameProgram::TileMapMesh, nullptr, true);
			compile(PrecompiledShader::TileMapMeshPalette, GameProgram::TileMapMeshPalette, nullptr, true);
			compile(PrecompiledShader::PaletteRemap, GameProgram::PaletteRemap);
			compile(PrecompiledShader::Antialiasing, GameProgram::Antialiasing);
			compile(PrecompiledShader::ResizeHQ2x, GameProgram::ResizeHQ2x);
			compile(PrecompiledShader::ResizeCrtScanlines, GameProgram::ResizeCrtScanlines);
		}

		void TearDown() override
		{
			// The level goes first, as its passes draw with the programs that the loop then drops.
			// The loop runs over every slot, since starting a level can fill more of them than
			// SetUp did.
			_level.level.reset();
			for (std::uint32_t slot = 0; slot < std::uint32_t(PrecompiledShader::Count); slot++) {
				ContentResolver::Get().SetPrecompiledShader(PrecompiledShader(slot), nullptr);
			}
			SceneTest::TearDown();
		}

		// Compiles one catalogue program and puts it in its slot. A failed link leaves this helper
		// and not the calling test, so the slot then keeps what it held before.
		static void compile(PrecompiledShader slot, GameProgram entry, const char* define = nullptr, bool mesh = false)
		{
			const ShaderCompiler::Program& record = ShaderCompiler::GetGameProgram(entry);
			std::unique_ptr<Vorn::Shader> shader = ContentResolver::Get().CompileShader(record.name, record, define, Vorn::Shader::Introspection::Enabled);
			ASSERT_TRUE(shader->GetShaderProgram() != nullptr && shader->GetShaderProgram()->IsLinked()) << record.name;
			if (mesh) {
				// 32 bytes are the eight floats of a plain mesh vertex. The layout is bound before
				// the shader is moved into the slot, since the pointer is empty after that.
				Zelk2::Rendering::BindVertexLayout(*shader, 32, Zelk2::Rendering::MeshVertexLayout);
			}
			ContentResolver::Get().SetPrecompiledShader(slot, std::move(shader));
		}

		/** Starts `level` with one player and lays its views out for a `width` × `height` window. */
		void start(Fixtures::LevelFile level, std::int32_t width = 720, std::int32_t height = 405)
		{
			_content.writeLevel("tests/passes", level);
			// The viewports can be laid out once the level is loaded; after a failure here the
			// layout is left out. Tests call OnInitializeViewport again to see the effect of
			// changed preferences.
			ASSERT_TRUE(_level.level->Initialize(LevelTesting::levelRecord("tests/passes")));
			_level.level->OnInitializeViewport(width, height);
		}

		// Needs a started level. The tests keep this reference through later calls of
		// OnInitializeViewport.
		PlayerViewport& view()
		{
			return *_level.level->GetViewports()[0];
		}

		/** The commands the tile map queues for the view with the camera centred on (x, y). */
		std::vector<Vorn::RenderCommand*> drawTileMap(float x, float y)
		{
			PlayerViewport& viewport = view();
			const Vorn::Vector2i size = viewport.GetTargetSize();
			// SetView takes the upper left corner, so half the view is subtracted. In a view of
			// 720 x 405 the centre (960, 200) gives 960 - 360 = 600 and 200 - 202 = -2; the
			// halving is done in whole numbers.
			viewport.GetCamera()->SetView(Vorn::Vector2f(x - float(size.X / 2), y - float(size.Y / 2)), 0.0f, 1.0f);
			_level.level->GetTileMap()->ResetDrawPools();
			Vorn::Viewport& main = *viewport.GetMainViewport();
			// The queue is emptied first, so that what is returned comes from this one drawing. It
			// belongs to the main viewport as a whole, so callers pick out the commands they want
			// by layer number.
			main.GetRenderQueue().Clear();
			frames.next();
			// Update comes before Visit, which fills the queue. The commands are inspected there
			// and not submitted. Use the returned pointers before the next call, which resets the
			// draw pools and the queue.
			main.Update();
			main.Visit();
			return queued(main.GetRenderQueue());
		}

		// Members are destroyed from the last to the first, so the level holder goes before the
		// content and the preferences.
		LevelTesting::ViewPreferences _preferences;
		LevelContent _content{false};
		HeadlessLevel<PassLevel> _level;
	};

	TEST_F(LevelRenderPassesTest, TheAntialiasStageDrawsFromTheNextWholeMultipleAboveTheWindow)
	{
		PreferencesCache::RescaleMode = PreferencesCache::RescaleModeUseAntialiasing;
		struct Case
		{
			std::int32_t width, height;
			// Zero means that no intermediate target is expected, because the size read below
			// stays zero when the target is null.
			Vorn::Vector2i target;
		};
		// 1920 / 720 leaves a fraction: 3 x 720 by 3 x 405. An exact double needs none, and 1440 is within two pixels of 1438.
		const Case cases[] = {{1920, 1080, {2160, 1215}}, {1440, 810, {0, 0}}, {1438, 810, {0, 0}}, {720, 405, {0, 0}}, {800, 405, {1440, 405}}};
		// Each axis is rounded up by itself. At 800 x 405 the width needs 2 x 720 = 1440, while
		// the height fits exactly and stays at 405.
		for (const Case& c : cases) {
			UpscaleRenderPassWithLayers pass;
			pass.Initialize(720, 405, c.width, c.height);
			Vorn::Texture* target = pass.GetAntialiasTarget();
			const Vorn::Vector2i size = (target != nullptr ? Vorn::Vector2i(target->GetWidth(), target->GetHeight()) : Vorn::Vector2i());
			EXPECT_EQ(size, c.target) << c.width << "x" << c.height;
			if (target != nullptr) {
				// With the stage in use the pass draws at the size of the intermediate target,
				// 2160 x 1215 for a window of 1920 x 1080, and the stage then brings it down to
				// the window.
				EXPECT_EQ(pass.GetOutputSize(), Vorn::Vector2f(float(c.target.X), float(c.target.Y)));
				EXPECT_EQ(pass.GetAntialiasStage().GetSize(), Vorn::Vector2f(float(c.width), float(c.height)));
				EXPECT_EQ(pass.GetAntialiasStage().GetTexture(), target);
				// B's viewport first, then the layers, then A's.
				Vorn::Viewport::GetChain().clear();
				pass.RegisterViewports();
				const auto& chain = Vorn::Viewport::GetChain();
				// The chain is drawn from its end, so the pass's own viewport, registered last, is
				// drawn first and the antialias stage, registered first, is drawn last.
				ASSERT_EQ(chain.size(), 4u);
				EXPECT_EQ(chain[0], pass.GetAntialiasViewport());
				EXPECT_EQ(chain[1], pass.GetOverlayViewport());
				EXPECT_EQ(chain[2], pass.GetClippedViewport());
				EXPECT_EQ(chain[3], pass.GetViewport());
				// The chain is shared and holds pointers to viewports of this pass, which goes out
				// of scope at the end of the turn.
				Vorn::Viewport::GetChain().clear();
			} else {
				EXPECT_EQ(pass.GetOutputSize(), Vorn::Vector2f(float(c.width), float(c.height)));
			}
		}
		// Plain passes leave the preference's stage out; an integer multiplier asks for it anyway.
		UpscaleRenderPass plain;
		// The same window gave the pass with layers a target in the first case, and the preference
		// is still on, so the difference comes from the kind of pass.
		plain.Initialize(720, 405, 1920, 1080, 1, false, true);
		EXPECT_EQ(plain.GetAntialiasTarget(), nullptr);
		PreferencesCache::RescaleMode = 0;
		UpscaleRenderPass doubled;
		doubled.Initialize(720, 405, 1920, 1080, 2, false, true);
		ASSERT_NE(doubled.GetAntialiasTarget(), nullptr);
		// The multiplier gives 2 x 720 = 1440. The window of 1920 is 1.33 times that, which rounds
		// up to 2, so the intermediate target is 2 x 1440 = 2880 wide.
		EXPECT_EQ(doubled.GetTarget()->GetWidth(), 1440);
		EXPECT_EQ(doubled.GetAntialiasTarget()->GetWidth(), 2880);
	}

	TEST_F(LevelRenderPassesTest, RescaleProgramsReadTheRenderSizeOrTheirTexturesAndAnOverlayBlendsOverTheScene)
	{
		struct Case
		{
			std::int32_t mode;
			// Count stands for no program at all and becomes a null pointer in the comparison
			// below.
			PrecompiledShader program;
			std::vector<float> texRect;
		};
		// The view is 320 x 180 with a multiplier of 2. ResizeHQ2x is given the render size, 320
		// and 180, while ResizeCrtScanlines is given the doubled one, 640 and 360. Modes 0 and 9
		// are expected to find no program and keep the values 1, 0, 1, 0.
		const Case cases[] = {
			{0, PrecompiledShader::Count, {1.0f, 0.0f, 1.0f, 0.0f}},
			{1, PrecompiledShader::ResizeHQ2x, {320.0f, 180.0f, 0.0f, 0.0f}},
			{3, PrecompiledShader::ResizeCrtScanlines, {640.0f, 360.0f, 0.0f, 0.0f}},
			{9, PrecompiledShader::Count, {1.0f, 0.0f, 1.0f, 0.0f}},
		};
		for (const Case& c : cases) {
			PreferencesCache::RescaleMode = c.mode;
			UpscaleRenderPass pass;
			pass.Initialize(320, 180, 1280, 720, 2);
			Vorn::Shader* expected = (c.program == PrecompiledShader::Count ? nullptr : ContentResolver::Get().GetPrecompiledShader(c.program));
			EXPECT_EQ(pass.GetRescaleProgram(), expected) << c.mode;
			Vorn::RenderQueue queue;
			ASSERT_TRUE(pass.OnDraw(queue));
			EXPECT_EQ(uniformOf(pass.GetRenderCommand(), "texRect", 4), c.texRect) << c.mode;
			// Whatever the program, the quad covers the full window; only the meaning of texRect
			// changes with the mode.
			EXPECT_EQ(uniformOf(pass.GetRenderCommand(), "spriteSize", 2), (std::vector<float>{1280.0f, 720.0f}));
			EXPECT_FALSE(pass.GetRenderCommand().GetMaterial().IsBlendingEnabled());
		}

		UpscaleRenderPass overlay;
		// An overlay takes no part in the upscaling: the multiplier of 3 passed here ends as a
		// factor of 1. Its target needs an alpha channel cleared to zero, so that blending leaves
		// the scene visible wherever the overlay drew nothing.
		overlay.Initialize(320, 180, 320, 180, 3, true);
		EXPECT_EQ(overlay.GetUpscaleFactor(), 1);
		EXPECT_EQ(overlay.GetTarget()->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_EQ(overlay.GetRescaleProgram(), nullptr);
		EXPECT_EQ(overlay.GetRenderCommand().GetLayer(), 60000);
		EXPECT_TRUE(overlay.GetRenderCommand().GetMaterial().IsBlendingEnabled());
		EXPECT_EQ(overlay.GetViewport()->GetClearColor(), Vorn::Colorf(0.0f, 0.0f, 0.0f, 0.0f));
	}

	TEST_F(LevelRenderPassesTest, AViewRegistersItsPassesSoThatEveryTargetIsDrawnBeforeItIsRead)
	{
		start(LevelTesting::textLevel({"..........", "....S.....", "##########"}));
		ASSERT_EQ(_level.level->GetViewports().size(), 1u);
		PlayerViewport& viewport = view();
		ASSERT_NE(viewport.GetMainTarget(), nullptr);
		EXPECT_EQ(viewport.GetMainTarget()->GetWidth(), 720);
		EXPECT_EQ(viewport.GetLightingTarget()->GetWidth(), 360) << "half the view at a lighting resolution of 50";
		EXPECT_EQ(viewport.GetBlurPass(0).GetTarget(), nullptr) << "no downsample below full lighting resolution";
		// Without a downsample, blur pass 2 reads the scene itself. Pass 2 writes at half the
		// view's width and pass 4 at a quarter: 360 and 180 out of 720.
		EXPECT_EQ(viewport.GetBlurPass(2).GetSource(), viewport.GetMainTarget());
		EXPECT_EQ(viewport.GetBlurPass(2).GetTarget()->GetWidth(), 360);
		EXPECT_EQ(viewport.GetBlurPass(4).GetTarget()->GetWidth(), 180);
		EXPECT_FALSE(viewport.GetBlurPass(2).IsDownsampleOnly());

		// Drawn from the last to the first: the view's scene, then its light map, its blurs, and last the output pass.
		UpscaleRenderPassWithLayers& output = _level.level->GetUpscalePass();
		// The index of a blur pass is not its place in the order: read from the end, the blurs are
		// drawn as 2, 1, 3, 4, so the half-size pair is complete before the quarter-size pair
		// starts.
		const std::vector<Vorn::Viewport*> expected = {output.GetOverlayViewport(), output.GetClippedViewport(), output.GetViewport(),
			viewport.GetBlurPass(4).GetViewport(), viewport.GetBlurPass(3).GetViewport(), viewport.GetBlurPass(1).GetViewport(),
			viewport.GetBlurPass(2).GetViewport(), viewport.GetLightingViewport(), viewport.GetMainViewport()};
		const auto& chain = Vorn::Viewport::GetChain();
		// Comparing whole vectors checks the order and the length at once; a viewport registered
		// twice or too many would show.
		EXPECT_EQ(std::vector<Vorn::Viewport*>(chain.begin(), chain.end()), expected);

		// With lighting at full resolution the half-size blur starts from a downsample, and 25 or less leaves out the quarter-size one.
		PreferencesCache::LightingResolution = 100;
		// The new resolution takes effect when the view is laid out again, which rebuilds the blur
		// chain and its targets.
		_level.level->OnInitializeViewport(720, 405);
		EXPECT_NE(viewport.GetBlurPass(0).GetTarget(), nullptr);
		EXPECT_TRUE(viewport.GetBlurPass(0).IsDownsampleOnly());
		EXPECT_EQ(viewport.GetBlurPass(2).GetSource(), viewport.GetBlurPass(0).GetTarget());
		PreferencesCache::LightingResolution = 25;
		_level.level->OnInitializeViewport(720, 405);
		EXPECT_EQ(viewport.GetBlurPass(4).GetTarget(), nullptr);
		// When the quarter-size blur is left out, its getter hands back the half-size one, so a
		// reader still gets a texture.
		EXPECT_EQ(viewport.GetQuarterBlur(), viewport.GetHalfBlur());
		PreferencesCache::BlurEffects = false;
		_level.level->OnInitializeViewport(720, 405);
		EXPECT_EQ(viewport.GetHalfBlur(), nullptr);
		// Three viewports of the output pass, the light map and the scene remain: 3 + 1 + 1 = 5.
		EXPECT_EQ(Vorn::Viewport::GetChain().size(), 5u);
	}

	TEST_F(LevelRenderPassesTest, WaterBelowTheViewUsesThePlainCombineWithoutNoise)
	{
		start(LevelTesting::textLevel({"..........", "....S.....", "##########"}));
		Zelk2::Rendering::CombineRenderPass& combine = *view().GetCombinePass();
		// The focus is set directly, so the centre is exactly at 200 and does not depend on how
		// the camera follows the player.
		view()._focus = Vorn::Vector2f(160.0f, 200.0f);
		struct Case
		{
			float waterLevel;
			// 0 is the plain combine, 1 the one with water.
			std::int32_t command;
		};
		// The view reaches 202.5 pixels below its centre: the water shows once its surface lies above that.
		const Case cases[] = {{1000.0f, 0}, {403.0f, 0}, {402.5f, 0}, {402.0f, 1}, {0.0f, 1}};
		// Half of 405 is 202.5, so the view ends at 200 + 202.5 = 402.5. A surface exactly there
		// is still out of view; at 402 half a pixel of water shows and the water program is
		// chosen.
		for (const Case& c : cases) {
			_level.level->_waterLevel = c.waterLevel;
			Vorn::RenderQueue queue;
			ASSERT_TRUE(combine.OnDraw(queue)) << c.waterLevel;
			EXPECT_EQ(combine.GetLastCommand(), c.command) << c.waterLevel;
			Vorn::Material& material = combine.GetRenderCommand(combine.GetLastCommand()).GetMaterial();
			// The scene, the light map and the half-size blur are on the same units in both
			// commands, so switching between them moves no texture.
			EXPECT_EQ(material.GetTexture(0), view().GetMainTarget()->GetGLTexture());
			EXPECT_EQ(material.GetTexture(1), view().GetLightingTarget()->GetGLTexture());
			EXPECT_EQ(material.GetTexture(2), view().GetHalfBlur()->GetGLTexture());
			if (c.command == 1) {
				EXPECT_EQ(material.GetTexture(4), _level.level->GetNoiseTexture()->GetGLTexture()) << "high water quality reads the noise";
			}
		}
		// Checked after the water cases have run: their noise texture must not end up in the plain
		// command, which has its own material.
		EXPECT_EQ(combine.GetRenderCommand(0).GetMaterial().GetTexture(4), nullptr);
		// Turns a height in the level into one in the view: 401 - 200 + 405 / 2 = 403.5 pixels
		// from the upper edge.
		EXPECT_FLOAT_EQ(Zelk2::Rendering::CombineRenderPass::WaterLine(401.0f, 200.0f, 405.0f), 403.5f);
	}

	TEST_F(LevelRenderPassesTest, AViewInFullLightWithoutWaterCopiesItsSceneAndLeavesItsBlursUndrawn)
	{
		start(LevelTesting::textLevel({"..........", "....S.....", "##########"}));
		PlayerViewport& viewport = view();
		auto lamp = std::make_shared<Lamp>();
		Zelk2::Actors::ActorActivationDetails details;
		// The lamp is told its level before it is added, as an actor is tied to the level while it
		// is being initialized.
		details.Level = _level.level.get();
		lamp->Initialize(details);
		_level.level->AddActor(lamp);
		viewport._focus = Vorn::Vector2f(160.0f, 200.0f);
		Zelk2::Rendering::CombineRenderPass& combine = *viewport.GetCombinePass();
		struct Case
		{
			const char* what;
			float ambient;
			float brightness;
			float waterLevel;
			/** The combine's command: 0 its program, 1 with water, 2 the copy of the scene. */
			std::int32_t command;
		};
		// The copy needs three things together: full ambient light, no light that adds brightness,
		// and no water in view. The middle cases break one of them each, and the last checks that
		// the copy comes back after the other commands have run.
		const Case cases[] = {
			{"full light and a light of intensity only", 1.0f, 0.0f, 1000.0f, 2},
			{"a light that adds brightness", 1.0f, 0.5f, 1000.0f, 0},
			{"an ambient light a little below full", 0.99f, 0.0f, 1000.0f, 0},
			{"water in view", 1.0f, 0.0f, 402.0f, 1},
			{"full light again", 1.0f, 0.0f, 1000.0f, 2},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.what);
			Zelk2::Actors::LightEmitter light{};
			light.Pos = viewport._focus;
			// The intensity is the same in every case. Under full ambient light it has nothing
			// left to lift, so brightness alone decides whether the light map could differ from
			// full light.
			light.Intensity = 1.0f;
			light.Brightness = c.brightness;
			light.RadiusNear = 20.0f;
			light.RadiusFar = 40.0f;
			lamp->lights = {light};
			_level.level->_waterLevel = c.waterLevel;
			// The ambient light is the red channel of the light map's clear colour, so 0.99 is
			// enough to rule out the copy.
			viewport.GetLightingViewport()->SetClearColor(Vorn::Colorf(c.ambient, 0.0f, 0.0f, 1.0f));
			// The decision belongs to one frame, so each case starts a new one.
			frames.next();

			Vorn::RenderQueue lights;
			// The lighting pass has to run before anything is checked: it decides whether the
			// scene can be shown unchanged, and the blurs and the combine pass follow that
			// decision.
			const bool drewLights = viewport.GetLightingPass()->OnDraw(lights);
			const bool copies = (c.command == 2);
			EXPECT_EQ(viewport.ShowsSceneUnchanged(), copies);
			EXPECT_EQ(drewLights, !copies) << "the map keeps its full clear colour";
			// Pass 0 is left out of the loop, since at a lighting resolution of 50 there is no
			// downsample.
			for (std::int32_t i : {1, 2, 3, 4}) {
				EXPECT_EQ(viewport.GetBlurPass(i).IsIdle(), copies) << "blur " << i;
				// An idle blur is not cleared either, so it costs nothing in that frame. Once the
				// light map matters again the mode has to go back to clearing every frame.
				EXPECT_EQ(viewport.GetBlurPass(i).GetViewport()->GetClearMode(),
					copies ? Vorn::Viewport::ClearMode::Never : Vorn::Viewport::ClearMode::EveryFrame) << "blur " << i;
			}
			Vorn::RenderQueue queue;
			ASSERT_TRUE(combine.OnDraw(queue));
			EXPECT_EQ(combine.GetLastCommand(), c.command);
			// All three commands read the scene on unit 0, the plain copy included.
			EXPECT_EQ(combine.GetRenderCommand(c.command).GetMaterial().GetTexture(0), viewport.GetMainTarget()->GetGLTexture());
		}
		// A frame whose lighting pass did not decide runs the program.
		_level.level->_waterLevel = 1000.0f;
		frames.next();
		// The last case ended with a copy, but that answer does not carry over into the new frame.
		EXPECT_FALSE(viewport.ShowsSceneUnchanged());
		Vorn::RenderQueue queue;
		ASSERT_TRUE(combine.OnDraw(queue));
		EXPECT_EQ(combine.GetLastCommand(), 0);
	}

	/** A level of `width` tiles with a background layer of fixed speed drawn with tile 1 in its first column. */
	Fixtures::LevelFile levelWithFixedLayer(std::int32_t width)
	{
		std::vector<std::string> rows(12, std::string(std::size_t(width), '.'));
		rows[6][std::size_t(width / 2)] = 'S';
		rows.back() = std::string(std::size_t(width), '#');
		Fixtures::LevelFile level = LevelTesting::textLevel(rows);
		// The tests see a layer's depth as 500 minus this number: 300 becomes render layer 200,
		// just as 400 becomes 100 and 20 becomes 480 in the other levels.
		Fixtures::LevelFileLayer fixed = Fixtures::LevelFileWriter::TileLayer(4, 4, 300);
		fixed.speedModels = 0x11;
		// One cell is filled and the rest stay empty, so the first vertex of the layer's mesh
		// belongs to tile (0, 0).
		fixed.cells[0].tile = LevelTesting::Tiles::Solid;
		// Put in front of the sprite layer, as it lies behind it.
		level.layers.insert(level.layers.begin(), fixed);
		return level;
	}

	TEST_F(LevelRenderPassesTest, AStillCameraReusesItsMeshesAndATileOfScrollingRebuildsThem)
	{
		start(levelWithFixedLayer(60));
		Zelk2::Tiles::TileMap& map = *_level.level->GetTileMap();
		drawTileMap(960.0f, 200.0f);
		// Rebuilds are counted from here on, so the meshes made for the first drawing do not
		// matter to the checks that follow.
		const std::uint32_t built = map.GetMeshRebuildCount();
		EXPECT_GE(built, 2u) << "the fixed layer and the sprite layer";
		drawTileMap(960.0f, 200.0f);
		EXPECT_EQ(map.GetMeshRebuildCount(), built) << "a still camera rebuilds nothing";
		drawTileMap(961.0f, 200.0f);
		EXPECT_EQ(map.GetMeshRebuildCount(), built) << "a pixel moves the meshes, not the window of tiles";
		// A tile is 32 pixels wide. The view's left edge goes from 600 to 601 and then to 633,
		// which is column 18, 18 and 19, so the last step alone changes the window of tiles.
		drawTileMap(993.0f, 200.0f);
		EXPECT_EQ(map.GetMeshRebuildCount(), built + 1) << "a tile of scrolling rebuilds the sprite layer; the fixed layer stays";
	}

	TEST_F(LevelRenderPassesTest, AFixedLayerShowsItsFirstColumnAtTheViewsLeftEdgeWhereverTheCameraIs)
	{
		start(levelWithFixedLayer(60));
		// The level is 60 x 32 = 1920 pixels wide and the view 720, so all three positions keep
		// the view inside the level.
		for (const float x : {400.0f, 960.0f, 1500.0f}) {
			const std::vector<Vorn::RenderCommand*> commands = drawTileMap(x, 200.0f);
			// Half of the view's 720 pixels.
			const float left = x - 360.0f;
			bool found = false;
			for (Vorn::RenderCommand* command : commands) {
				if (command->GetLayer() != 200) {
					continue;
				}
				// The window's first column is column -1, one tile left of the view: tile (0, 0) lies one tile into the mesh.
				const Vorn::Matrix4x4f& matrix = command->GetTransformation();
				// With the camera at 960 the left edge is 600 and the mesh starts at 568. The tile
				// lies 32 pixels into the mesh, so it shows at 600, exactly on the edge.
				EXPECT_EQ(matrix[3].X, left - 32.0f) << x;
				const float* vertices = command->GetGeometry().GetHostVertexPointer();
				ASSERT_NE(vertices, nullptr);
				EXPECT_EQ(vertices[0], 32.0f) << x;
				found = true;
			}
			// Without this the test would pass when no command of the layer was queued at all.
			EXPECT_TRUE(found) << x;
		}
	}

	TEST_F(LevelRenderPassesTest, AViewWiderThanTheLevelShowsBlackBarsBesideItNeverOverIt)
	{
		start(levelWithFixedLayer(20));
		// Views of their own, 800 pixels wide over the level of 640: bars of 80 at the edges of a view
		// centred on the level; a view that is not centred keeps what it shows of the level uncovered.
		struct Case
		{
			const char* name;
			float left;
			// Position and width of each bar, in level coordinates and from left to right.
			std::vector<std::pair<float, float>> bars;
		};
		// A bar is 80 wide, half of 800 - 640, and sits at an edge of the view unless it would
		// cover the level there. With the left edge at 0 the left bar would lie over 0 to 80 and
		// is dropped, while the right one covers 720 to 800. At -160 the right bar would lie over
		// 560 to 640, so the left one alone remains.
		const Case cases[] = {
			{"centred", -80.0f, {{-80.0f, 80.0f}, {640.0f, 80.0f}}},
			{"at the level's left edge", 0.0f, {{720.0f, 80.0f}}},
			{"further left", -160.0f, {{-160.0f, 80.0f}}},
			{"half a bar to the right", 40.0f, {{760.0f, 80.0f}}},
		};
		Vorn::Texture target;
		ASSERT_TRUE(target.Initialize("wide view", Vorn::PixelFormat::RGBA8, 800, 200));
		for (const Case& c : cases) {
			Vorn::Camera camera;
			camera.SetOrthoProjection(0.0f, 800.0f, 0.0f, 200.0f);
			camera.SetView(Vorn::Vector2f(c.left, 100.0f), 0.0f, 1.0f);
			Vorn::Viewport viewport(&target);
			// The tile map itself is the root, so the queue holds its commands and nothing of the
			// actors or the rest of the level.
			viewport.SetRootNode(_level.level->GetTileMap());
			viewport.SetCamera(&camera);
			frames.next();
			viewport.Update();
			viewport.Visit();
			std::vector<std::pair<float, float>> bars;
			for (Vorn::RenderCommand* command : queued(viewport.GetRenderQueue())) {
				// The bars are plain colour, so the program for sprites without a texture tells
				// them apart from the tiles.
				if (command->GetMaterial().GetShaderProgram() ==
					Vorn::RenderResources::GetDefaultShaderProgram(Vorn::Material::ShaderProgramType::SpriteNoTexture)) {
					const std::vector<float> size = uniformOf(*command, "spriteSize", 2);
					EXPECT_EQ(size[1], 200.0f) << c.name;
					EXPECT_EQ(command->GetLayer(), 450) << c.name;
					bars.emplace_back(command->GetTransformation()[3].X, size[0]);
				}
			}
			// Sorted by position, since the order in which the bars are queued is not part of the
			// check.
			std::sort(bars.begin(), bars.end());
			EXPECT_EQ(bars, c.bars) << c.name;
		}
	}
}

namespace
{
	/** A level with a layer of `mode` over its sprite layer: tile 1 everywhere, or the animated tile 1024 of two frames. */
	Fixtures::LevelFile levelWithSpecialLayer(std::uint8_t mode, bool animated)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"..........", "....S.....", "##########"});
		// The layer has the size of the text level, 10 x 3 tiles, so its 30 cells cover the whole
		// map. Its depth of 20 makes it render layer 480.
		Fixtures::LevelFileLayer special = Fixtures::LevelFileWriter::TileLayer(10, 3, 20, mode);
		special.cells.assign(30, Fixtures::LevelFileCell{0, std::uint16_t(animated ? 1024 : LevelTesting::Tiles::Solid)});
		// Added behind the sprite layer in the list, unlike the background layers, which go to the
		// front.
		level.layers.push_back(special);
		if (animated) {
			Fixtures::LevelFileAnimatedTile tile;
			tile.frameDuration = 16 * 8;
			tile.frames = {{0, LevelTesting::Tiles::Solid}, {0, LevelTesting::Tiles::LowerHalf}};
			level.animatedTiles = {tile};
		}
		return level;
	}

	using Zelk2::Rendering::LayerEffectProgram;
	using Zelk2::Rendering::LayerEffectSlot;

	TEST_F(LevelRenderPassesTest, ABlurBehindLayerIsLeftOutWithoutBlurTargets)
	{
		PreferencesCache::BlurEffects = false;
		Fixtures::LevelFile level = levelWithSpecialLayer(4, false);
		// Empty tiles mark nothing: no scene copy either.
		level.layers.back().cells.assign(30, Fixtures::LevelFileCell{0, 0});
		start(level);
		const Zelk2::Rendering::LayerEffectTargets& effects = view().GetLayerEffects();
		// Two separate reasons: the blurred scene is missing because blur effects are off, the
		// sharp copy because no tile asks for it.
		EXPECT_EQ(effects.BlurredScene, nullptr);
		EXPECT_EQ(effects.SceneCopy, nullptr);
		for (Vorn::RenderCommand* command : drawTileMap(160.0f, 48.0f)) {
			EXPECT_NE(command->GetLayer(), 480) << "nothing of the blur-behind layer";
		}
	}

	TEST_F(LevelRenderPassesTest, ABlurBehindLayerReadsTheBlurredAndTheSharpSceneBehindIt)
	{
		start(levelWithSpecialLayer(4, false));
		PlayerViewport& viewport = view();
		const Zelk2::Rendering::LayerEffectTargets& effects = viewport.GetLayerEffects();
		// The fixture's tiles have blue in them: they are marked, so the sharp copy is made too.
		ASSERT_NE(effects.BlurredScene, nullptr);
		ASSERT_NE(effects.SceneCopy, nullptr);
		EXPECT_EQ(effects.BlurredScene, viewport.GetLayerBlurPass(2).GetTarget());
		EXPECT_EQ(effects.SceneCopy, viewport.GetSceneCopyPass().GetTarget());
		// A quarter of the view's 720 pixels.
		EXPECT_EQ(viewport.GetLayerBlurPass(2).GetTarget()->GetWidth(), 180);
		// The six programs of the special layers went into their slots.
		for (std::uint32_t p = 0; p < std::uint32_t(LayerEffectProgram::Count); p++) {
			Vorn::Shader* shader = ContentResolver::Get().GetPrecompiledShader(LayerEffectSlot(LayerEffectProgram(p)));
			ASSERT_NE(shader, nullptr) << p;
			EXPECT_TRUE(shader->GetShaderProgram()->IsLinked()) << p;
		}
		// The copies are split passes of the scene, drawn at the layer's depth.
		const auto& splits = viewport.GetMainViewport()->GetSplitPasses();
		// The sharp copy comes first and the blur whose target the layer reads comes last, so both
		// are finished when the layer is drawn.
		ASSERT_EQ(splits.size(), 4u);
		EXPECT_EQ(splits[0], viewport.GetSceneCopyPass().GetViewport());
		EXPECT_EQ(splits[3], viewport.GetLayerBlurPass(2).GetViewport());

		// The loop checks just the commands it finds, so this flag makes the test fail when the
		// layer queued none.
		bool drawn = false;
		for (Vorn::RenderCommand* command : drawTileMap(160.0f, 48.0f)) {
			if (command->GetLayer() != 480) {
				continue;
			}
			drawn = true;
			Vorn::Material& material = command->GetMaterial();
			EXPECT_EQ(material.GetShaderProgram(),
				ContentResolver::Get().GetPrecompiledShader(LayerEffectSlot(LayerEffectProgram::TileMapMeshBlurPalette))->GetShaderProgram());
			EXPECT_EQ(material.GetTexture(2), effects.BlurredScene->GetGLTexture()) << "uTextureBehind";
			EXPECT_EQ(material.GetTexture(3), effects.SceneCopy->GetGLTexture()) << "uTextureSharp";
			// One float more than the eight of a plain layer's vertex.
			EXPECT_EQ(command->GetGeometry().GetNumElementsPerVertex(), 9u);
		}
		EXPECT_TRUE(drawn);
		// Everything below 480 is drawn before the split and ends up in the copies; the layer and
		// what lies above it come after.
		EXPECT_EQ(viewport.GetMainViewport()->GetSplitLayer(), 480u) << "the scene is copied below the layer";
	}

	TEST_F(LevelRenderPassesTest, AViewWithOnlyOneCopyLetsItStandInForTheOther)
	{
		// Blur effects off: only the sharp copy; its texture is read as both.
		PreferencesCache::BlurEffects = false;
		start(levelWithSpecialLayer(4, false));
		const Zelk2::Rendering::LayerEffectTargets& effects = view().GetLayerEffects();
		// Asserted, because the loop below reads the copy's texture.
		ASSERT_EQ(effects.BlurredScene, nullptr);
		ASSERT_NE(effects.SceneCopy, nullptr);
		bool drawn = false;
		for (Vorn::RenderCommand* command : drawTileMap(160.0f, 48.0f)) {
			if (command->GetLayer() == 480) {
				drawn = true;
				// The program reads two textures whether or not there is a blur, so the one copy
				// is bound to both units and neither is left empty.
				EXPECT_EQ(command->GetMaterial().GetTexture(2), effects.SceneCopy->GetGLTexture());
				EXPECT_EQ(command->GetMaterial().GetTexture(3), effects.SceneCopy->GetGLTexture());
			}
		}
		EXPECT_TRUE(drawn);
	}

	TEST_F(LevelRenderPassesTest, AnXRayLayerUncoversWhatTheSilhouettePassDrew)
	{
		start(levelWithSpecialLayer(3, true));
		PlayerViewport& viewport = view();
		Zelk2::Rendering::LayerEffectTargets& effects = viewport.GetLayerEffects();
		ASSERT_NE(viewport.GetSpriteTarget(), nullptr);
		EXPECT_EQ(effects.SpriteTexture, viewport.GetSpriteTarget());
		EXPECT_EQ(viewport.GetSpriteTarget()->GetFormat(), Vorn::PixelFormat::RGBA8) << "the coverage lies in alpha";
		// The chain is drawn from its end, so the silhouettes are ready before the scene that
		// reads them as a mask.
		EXPECT_EQ(Vorn::Viewport::GetChain().back(), viewport.GetSpriteViewport()) << "the silhouettes are drawn first";

		bool drawn = false;
		for (Vorn::RenderCommand* command : drawTileMap(160.0f, 48.0f)) {
			if (command->GetLayer() != 480) {
				continue;
			}
			drawn = true;
			EXPECT_EQ(command->GetMaterial().GetShaderProgram(),
				ContentResolver::Get().GetPrecompiledShader(LayerEffectSlot(LayerEffectProgram::TileMapMeshXRayPalette))->GetShaderProgram());
			EXPECT_EQ(command->GetMaterial().GetTexture(2), viewport.GetSpriteTarget()->GetGLTexture()) << "uTextureMask";
			// Four floats more than the eight of a plain layer's vertex.
			EXPECT_EQ(command->GetGeometry().GetNumElementsPerVertex(), 12u);
			// The factor One takes the source colour whole, without scaling it by its alpha during
			// blending.
			EXPECT_EQ(command->GetMaterial().GetSrcBlendingFactor(), Vorn::RHI::BlendFactor::One);
		}
		EXPECT_TRUE(drawn);
		// The tile map leaves the layer's depth here while it draws the scene. The silhouettes
		// come before the scene within a frame, so the value serves the silhouette pass of the
		// following one.
		EXPECT_EQ(effects.XRayDepth, 480) << "the silhouettes of what lies below the layer are drawn next";
		Vorn::RenderQueue queue;
		viewport.GetSpritePass()->OnDraw(queue);
		// The reset means that the depth holds for one pass: if the layer is not drawn again, the
		// next silhouette pass finds zero.
		EXPECT_EQ(effects.XRayDepth, 0) << "read and reset by the silhouette pass";
	}

	TEST_F(LevelRenderPassesTest, MissingSpecialLayerProgramsLeaveTheLayersPlain)
	{
		// A program that did not link in one of the slots: every special layer is drawn without its effect.
		ContentResolver::Get().SetPrecompiledShader(LayerEffectSlot(LayerEffectProgram::Silhouette), std::make_unique<Vorn::Shader>(ShaderCompiler::GetPlayerViewportProgram(ShaderCompiler::PlayerViewportProgram::Silhouette)));
		// The capture has to exist before the level starts, because the warning is written during
		// the start.
		Testing::LogCapture log;
		start(levelWithSpecialLayer(3, true));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Shaders of the special tile layers are not available, the layers are drawn without their effects"));
		// The special layer's effect needs the silhouettes, so without its programs no target is
		// made for them either.
		EXPECT_EQ(view().GetSpriteTarget(), nullptr);
		EXPECT_EQ(view().GetLayerEffects().SpriteTexture, nullptr);
		bool drawn = false;
		for (Vorn::RenderCommand* command : drawTileMap(160.0f, 48.0f)) {
			if (command->GetLayer() == 480) {
				drawn = true;
				// The X-ray layer falls back to the ordinary mesh, eight floats instead of twelve,
				// and stays visible at its own depth.
				EXPECT_EQ(command->GetGeometry().GetNumElementsPerVertex(), 8u) << "as a plain layer";
			}
		}
		EXPECT_TRUE(drawn);
	}
}

namespace
{
	/** A level whose background layer of `width` × `height` tiles is in `mode`, offset by `offsetX`, repeating or not. */
	Fixtures::LevelFile levelWithBackground(std::int32_t width, std::int32_t height, std::uint8_t mode, float offsetX, bool repeat)
	{
		Fixtures::LevelFile level = LevelTesting::textLevel({"..........", "....S.....", "##########"});
		// The depth of 400 puts the background on render layer 100, which the tests below count.
		Fixtures::LevelFileLayer background = Fixtures::LevelFileWriter::TileLayer(width, height, 400, mode);
		background.flags |= (repeat ? 0x03 : 0x00);
		background.values[0] = offsetX;
		// Each factor is converted before the multiplication, so the product is formed in the wide
		// type. Every cell is solid, so any part of the layer in view gives commands.
		background.cells.assign(std::size_t(width) * std::size_t(height), Fixtures::LevelFileCell{0, LevelTesting::Tiles::Solid});
		// Placed at the front, so that a test can reach it as the first of the tile map's layers.
		level.layers.insert(level.layers.begin(), background);
		return level;
	}

	// Counts commands and not tiles: a background drawn as one quad gives 1, however many tiles it
	// shows.
	std::size_t commandsAtLayer(const std::vector<Vorn::RenderCommand*>& commands, std::uint16_t layer)
	{
		return std::size_t(std::count_if(commands.begin(), commands.end(), [layer](const Vorn::RenderCommand* command) { return command->GetLayer() == layer; }));
	}

	TEST_F(LevelRenderPassesTest, OnlyAnEightByEightLayerBecomesATexturedBackground)
	{
		start(levelWithBackground(8, 8, 10, 0.0f, true));
		Zelk2::Tiles::TileMap& map = *_level.level->GetTileMap();
		ASSERT_NE(map.GetTexturedBackgroundTexture(), nullptr);
		// Eight tiles of 32 pixels.
		EXPECT_EQ(map.GetTexturedBackgroundTexture()->GetWidth(), 256);
		EXPECT_EQ(map.GetTexturedBackgroundTexture()->GetWrap(), Vorn::SamplerWrapping::Repeat);
		const auto& chain = Vorn::Viewport::GetChain();
		// The texture is filled by a pass of its own, which has to be registered in the chain to
		// be drawn.
		EXPECT_NE(std::find(chain.begin(), chain.end(), map.GetTexturedBackgroundPass().GetViewport()), chain.end());
		// One quad over the view with the background program; the tiles go into the texture, one command each.
		EXPECT_EQ(commandsAtLayer(drawTileMap(160.0f, 48.0f), 100), 0u) << "no program for it in this test's slots";
		// The same level is drawn again without a restart and now shows the quad, so the slot is
		// looked up while drawing.
		compile(PrecompiledShader::TexturedBackground, GameProgram::TexturedBackground);
		// The variant compiled here is the one without DITHER, so the preference is turned off to
		// match it.
		PreferencesCache::BackgroundDithering = false;
		EXPECT_EQ(commandsAtLayer(drawTileMap(160.0f, 48.0f), 100), 1u);
		Vorn::RenderQueue queue;
		map.GetTexturedBackgroundPass().OnDraw(queue);
		// One command for each of the 8 x 8 tiles.
		EXPECT_EQ(map.GetTexturedBackgroundPass().GetDrawnTileCount(), 64);
	}

	TEST_F(LevelRenderPassesTest, ABackgroundLayerOfAnyOtherSizeGetsNoTextureAndIsDrawnTileByTile)
	{
		// A forged layer far larger than a background asks for no texture and no command per tile.
		start(levelWithBackground(16, 16, 10, 0.0f, true));
		Zelk2::Tiles::TileMap& map = *_level.level->GetTileMap();
		// Asking for the texture directly is refused as well, so the size is checked there and not
		// just when the level loads.
		EXPECT_EQ(map.InitializeTexturedBackground(), nullptr);
		EXPECT_EQ(map.GetTexturedBackgroundTexture(), nullptr);
		// Drawn as an ordinary layer, which needs no background program in the slots and takes
		// more than the single quad of a textured one.
		EXPECT_GT(commandsAtLayer(drawTileMap(160.0f, 48.0f), 100), 1u);
	}

	TEST_F(LevelRenderPassesTest, AScrollPositionBeyondAnyViewOrNoNumberDrawsNothingOfItsLayer)
	{
		// A layer that scrolled by itself without repeating for ages, and one whose offset is no number.
		for (const float offset : {3.0e12f, -3.0e12f, std::numeric_limits<float>::infinity()}) {
			// The old level is destroyed before the next one is created under the same root, so
			// two levels do not exist side by side.
			_level.level.reset();
			_level.level = Zelk2::IScreenHandler::Create<PassLevel>(&_level.root);
			start(levelWithBackground(10, 3, 0, 0.0f, false));
			// The file holds an offset of zero; the extreme value is set on the loaded layer. Even
			// divided by 32, 3.0e12 is about 9.4e10 tiles, far past the range of a 32-bit index,
			// so it has to be ruled out before it is turned into one.
			_level.level->GetTileMap()->GetLayers()[0].OffsetX = offset;
			EXPECT_EQ(commandsAtLayer(drawTileMap(160.0f, 48.0f), 100), 0u) << offset;
		}
		// Repeating, the same offset comes back within one turn of the layer and shows it.
		_level.level.reset();
		_level.level = Zelk2::IScreenHandler::Create<PassLevel>(&_level.root);
		start(levelWithBackground(10, 3, 0, 0.0f, true));
		_level.level->GetTileMap()->GetLayers()[0].OffsetX = 3.0e12f;
		// One turn of the layer is 10 x 32 = 320 pixels, so the reduced offset lies within the
		// range of ordinary scrolling and tiles are in view again.
		EXPECT_GT(commandsAtLayer(drawTileMap(160.0f, 48.0f), 100), 0u);
	}
}
