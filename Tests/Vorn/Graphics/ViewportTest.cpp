// Viewports in both builds: targets, clear modes over frames, the order in which the chain, the
// split passes and the screen are drawn, and the cull rectangle. What lands in the pixels is
// checked by each backend's own viewport test (Tests/Vorn/Graphics/RHI/GL and .../Vulkan).

#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/HeadlessGfxDevice.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Graphics/Texture.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using SceneTesting::TestSprite;

namespace
{
	IGfxDevice::DisplayMode displayMode(std::uint8_t depthBits, std::uint8_t stencilBits)
	{
		IGfxDevice::DisplayMode mode;
		mode.depthBits = depthBits;
		mode.stencilBits = stencilBits;
		return mode;
	}

	/** A window as the screen viewport sees it: a drawable size and its depth and stencil bits. */
	HeadlessGfxDevice testDevice(int width, int height, std::uint8_t depthBits, std::uint8_t stencilBits)
	{
		return HeadlessGfxDevice(width, height, displayMode(depthBits, stencilBits));
	}

	/** The viewports in the order they started drawing, by the names the test gave them. */
	struct DrawLog
	{
		std::vector<std::pair<const Viewport*, std::string>> names;
		std::vector<std::string> order;

		std::string nameOf(const Viewport* viewport) const
		{
			for (const auto& [known, name] : names) {
				if (known == viewport) {
					return name;
				}
			}
			return "?";
		}
	};
	DrawLog drawLog;

	void recordDraw(Viewport& viewport)
	{
		drawLog.order.push_back(drawLog.nameOf(&viewport));
	}

	class ViewportTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			SceneTest::SetUp();
			drawLog = DrawLog{};
			Viewport::SetDrawViewportHook(&recordDraw);
		}
		void TearDown() override
		{
			Viewport::SetDrawViewportHook(nullptr);
			SceneTest::TearDown();
		}

		static std::unique_ptr<Texture> texture(std::int32_t width, std::int32_t height)
		{
			auto result = std::make_unique<Texture>();
			EXPECT_TRUE(result->Initialize("target", PixelFormat::RGBA8, width, height));
			return result;
		}

		/** A viewport drawing into a texture of its own, known to the draw log as `name`. */
		std::unique_ptr<Viewport> textureViewport(const std::string& name, std::int32_t size = 16)
		{
			_textures.push_back(texture(size, size));
			auto viewport = std::make_unique<Viewport>(_textures.back().get());
			EXPECT_EQ(viewport->GetType(), Viewport::Type::WithTexture);
			drawLog.names.emplace_back(viewport.get(), name);
			return viewport;
		}

		std::unique_ptr<Viewport> plainViewport(const std::string& name)
		{
			auto viewport = std::make_unique<Viewport>();
			drawLog.names.emplace_back(viewport.get(), name);
			return viewport;
		}

	private:
		std::vector<std::unique_ptr<Texture>> _textures;
	};

	TEST_F(ViewportTest, ANewViewportHasNoTargetUntilATextureIsAttached)
	{
		Viewport empty;
		EXPECT_EQ(empty.GetType(), Viewport::Type::NoTexture);
		EXPECT_EQ(empty.GetClearMode(), Viewport::ClearMode::EveryFrame);
		EXPECT_EQ(empty.GetClearColor(), Colorf(0.0f, 0.0f, 0.0f, 1.0f));
		EXPECT_EQ(empty.GetSplitLayer(), Viewport::NoSplitLayer);
		EXPECT_EQ(empty.GetWidth(), 0);
		EXPECT_GE(empty.GetRenderQueue().GetOpaqueCommands().capacity(), 16u);

		const auto target = texture(32, 16);
		const auto other = texture(16, 16);
		Viewport viewport(target.get());
		EXPECT_EQ(viewport.GetType(), Viewport::Type::WithTexture);
		EXPECT_EQ(viewport.GetNumColorAttachments(), 1u);
		EXPECT_EQ(viewport.GetWidth(), 32);
		EXPECT_EQ(viewport.GetHeight(), 16);
		EXPECT_EQ(viewport.GetViewportRect(), Recti(0, 0, 32, 16));
		EXPECT_EQ(viewport.GetTexture(), target.get());

		// Attached already, or of another size than the target: refused, nothing changes.
		EXPECT_FALSE(viewport.SetTexture(target.get()));
		EXPECT_FALSE(viewport.SetTexture(other.get()));
		EXPECT_EQ(viewport.GetTexture(), target.get());
		EXPECT_EQ(viewport.GetNumColorAttachments(), 1u);

		// The last texture gone, the viewport has no target.
		EXPECT_TRUE(viewport.SetTexture(nullptr));
		EXPECT_EQ(viewport.GetType(), Viewport::Type::NoTexture);
		EXPECT_EQ(viewport.GetWidth(), 0);
		EXPECT_EQ(viewport.GetNumColorAttachments(), 0u);
		EXPECT_TRUE(viewport.SetTexture(other.get()));
		EXPECT_EQ(viewport.GetWidth(), 16);
		EXPECT_TRUE(viewport.RemoveAllTextures());
		EXPECT_EQ(viewport.GetType(), Viewport::Type::NoTexture);
		EXPECT_EQ(viewport.GetTexture(), nullptr);
	}

	TEST_F(ViewportTest, TheScreenTakesTheDrawableSizeAndDepthFormatAndNoTexture)
	{
		struct Case
		{
			std::uint8_t depthBits;
			std::uint8_t stencilBits;
			Viewport::DepthStencilFormat format;
		};
		using Format = Viewport::DepthStencilFormat;
		const Case cases[] = {
			{16, 0, Format::Depth16},
			{24, 8, Format::Depth24Stencil8},
			{24, 0, Format::Depth24},
			{32, 8, Format::None},
			{0, 0, Format::None},
		};
		for (const Case& test : cases) {
			const HeadlessGfxDevice device = testDevice(320, 200, test.depthBits, test.stencilBits);
			Viewport screen;
			screen.InitializeScreen(device);
			EXPECT_EQ(screen.GetType(), Viewport::Type::Screen);
			EXPECT_EQ(screen.GetWidth(), 320);
			EXPECT_EQ(screen.GetHeight(), 200);
			EXPECT_EQ(screen.GetViewportRect(), Recti(0, 0, 320, 200));
			EXPECT_EQ(screen.GetDepthStencilFormat(), test.format) << int(test.depthBits) << "/" << int(test.stencilBits);

			const auto target = texture(8, 8);
			EXPECT_FALSE(screen.SetTexture(target.get()));
			EXPECT_FALSE(screen.RemoveAllTextures());
			EXPECT_EQ(screen.GetType(), Viewport::Type::Screen);
		}
	}

	TEST_F(ViewportTest, ClearModesOverFrames)
	{
		using Mode = Viewport::ClearMode;
		struct Case
		{
			Mode mode;
			/** lastFrameCleared after each of frames 1, 2 and 3. */
			std::uint32_t cleared[3];
			Mode after;
		};
		const Case cases[] = {
			{Mode::EveryDraw, {1, 2, 3}, Mode::EveryDraw},
			{Mode::EveryFrame, {1, 2, 3}, Mode::EveryFrame},
			{Mode::ThisFrameOnly, {1, 1, 1}, Mode::Never},
			// Skips one draw, then clears once.
			{Mode::NextFrameOnly, {0, 2, 2}, Mode::Never},
			{Mode::Never, {0, 0, 0}, Mode::Never},
		};
		for (const Case& test : cases) {
			frames.reset(1);
			auto viewport = textureViewport("target");
			viewport->SetClearMode(test.mode);
			for (std::uint32_t frame = 1; frame <= 3; frame++) {
				if (frame > 1) {
					frames.next();
				}
				viewport->Draw(0);
				EXPECT_EQ(viewport->GetLastFrameCleared(), test.cleared[frame - 1]) << "mode " << int(test.mode) << ", frame " << frame;
			}
			EXPECT_EQ(viewport->GetClearMode(), test.after) << "mode " << int(test.mode);
		}
	}

	TEST_F(ViewportTest, TheChainIsDrawnDeepestFirstAndTheScreenLast)
	{
		const HeadlessGfxDevice device = testDevice(64, 64, 24, 8);
		Viewport screen;
		screen.InitializeScreen(device);
		drawLog.names.emplace_back(&screen, "screen");
		auto first = textureViewport("first");
		auto second = textureViewport("second");
		auto overlay = plainViewport("overlay");
		overlay->SetClearMode(Viewport::ClearMode::EveryDraw);
		auto& chain = Viewport::GetChain();
		chain.push_back(first.get());
		chain.push_back(second.get());
		chain.push_back(overlay.get());

		screen.Draw(0);
		// The overlay without a target draws into the second's texture, after its clear.
		EXPECT_EQ(drawLog.order, (std::vector<std::string>{"second", "overlay", "first", "screen"}));
		EXPECT_EQ(overlay->GetClearMode(), Viewport::ClearMode::Never);
		EXPECT_EQ(overlay->GetViewportRect(), second->GetViewportRect()) << "an empty rectangle takes its host's";
		EXPECT_EQ(Viewport::GetCurrentViewport(), &screen);

		// A rectangle of its own is kept.
		overlay->SetViewportRect(Recti(2, 2, 4, 4));
		drawLog.order.clear();
		screen.Draw(0);
		EXPECT_EQ(overlay->GetViewportRect(), Recti(2, 2, 4, 4));

		// A destroyed viewport leaves the chain, keeping the others in order.
		first.reset();
		EXPECT_EQ(chain.size(), 2u);
		EXPECT_EQ(chain[0], second.get());
		EXPECT_EQ(chain[1], overlay.get());
	}

	TEST_F(ViewportTest, TheScreenInTheChainIsReportedAndDrawingGoesOn)
	{
		const HeadlessGfxDevice device = testDevice(64, 64, 0, 0);
		Viewport screen;
		screen.InitializeScreen(device);
		Viewport wrong;
		wrong.InitializeScreen(device);
		drawLog.names.emplace_back(&screen, "screen");
		drawLog.names.emplace_back(&wrong, "wrong");
		Viewport::GetChain().push_back(&wrong);

		Testing::LogCapture log;
		screen.Draw(0);
		ASSERT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(nextViewport == nullptr || nextViewport->_type != Type::Screen)"));
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == TraceLevel::Fatal) {
				EXPECT_NE(record.function.find("Vorn::Viewport::Draw("), std::string::npos) << record.function;
			}
		}
		EXPECT_EQ(drawLog.order, (std::vector<std::string>{"screen"}));
	}

	TEST_F(ViewportTest, OnlyATextureViewportOfNoOtherCanBeASplitPass)
	{
		auto main = textureViewport("main");
		auto pass = textureViewport("pass");
		auto other = textureViewport("other");
		Viewport noTarget;

		Testing::LogCapture log;
		main->AddSplitPass(nullptr);
		main->AddSplitPass(main.get());
		main->AddSplitPass(&noTarget);
		EXPECT_EQ(log.count(TraceLevel::Assert), 3u);
		EXPECT_TRUE(main->GetSplitPasses().empty());

		main->AddSplitPass(pass.get());
		EXPECT_EQ(pass->GetSplitPassParent(), main.get());
		other->AddSplitPass(pass.get());
		// Nor one whose split pass it is: it would be drawn inside itself.
		pass->AddSplitPass(main.get());
		EXPECT_EQ(log.count(TraceLevel::Assert), 5u);
		EXPECT_TRUE(other->GetSplitPasses().empty());
		for (const Testing::LogRecord& record : log.records()) {
			if (record.level == TraceLevel::Assert) {
				EXPECT_EQ(record.message, "Invalid split pass");
				// Compilers differ in the space before the pointer's star.
				EXPECT_NE(record.function.find("void Vorn::Viewport::AddSplitPass(Vorn::Viewport"), std::string::npos) << record.function;
			}
		}

		// A destroyed split pass leaves its parent; a destroyed parent lets its passes go.
		main->AddSplitPass(other.get());
		pass.reset();
		ASSERT_EQ(main->GetSplitPasses().size(), 1u);
		EXPECT_EQ(main->GetSplitPasses()[0], other.get());
		main.reset();
		EXPECT_EQ(other->GetSplitPassParent(), nullptr);
		other->RemoveSplitPasses();
	}

	TEST_F(ViewportTest, ASplitPassIsDrawnInsideItsParentAtTheSplitLayer)
	{
		auto main = textureViewport("main");
		auto pass = textureViewport("pass");
		main->AddSplitPass(pass.get());
		// A split pass in the chain is left to its parent.
		Viewport::GetChain().push_back(main.get());
		Viewport::GetChain().push_back(pass.get());
		SceneNode root;
		auto* sprite = new TestSprite(&root);
		sprite->SetSize(4.0f, 4.0f);
		sprite->SetLayer(20);
		main->SetRootNode(&root);
		Camera camera;
		camera.SetOrthoProjection(16.0f, 0.0f, 16.0f);
		main->SetCamera(&camera);

		const HeadlessGfxDevice device = testDevice(64, 64, 0, 0);
		Viewport screen;
		screen.InitializeScreen(device);
		drawLog.names.emplace_back(&screen, "screen");
		for (int frame = 0; frame < 2; frame++) {
			frames.next();
			main->Update();
			main->Visit();
			main->LowerSplitLayer(30);
			main->LowerSplitLayer(10);
			main->LowerSplitLayer(12);
			EXPECT_EQ(main->GetSplitLayer(), 10u) << "the smallest request wins";
			main->SortAndCommitQueue();
			EXPECT_EQ(main->GetStateBits(), Viewport::Updated | Viewport::Visited | Viewport::Committed);
			ASSERT_FALSE(main->GetRenderQueue().IsEmpty());
			screen.Draw(0);
			main->GetRenderQueue().Clear();
			main->ClearStateBits();
		}
		EXPECT_EQ(drawLog.order, (std::vector<std::string>{"main", "pass", "screen", "main", "pass", "screen"}));
		EXPECT_EQ(main->GetSplitLayer(), Viewport::NoSplitLayer) << "every frame starts again without a split";
		main->SetRootNode(nullptr);
	}

	TEST_F(ViewportTest, TheCullRectangleIsWhatTheCameraSeesOfTheWorld)
	{
		struct Case
		{
			const char* name;
			Vector2f position;
			float rotation;
			float scale;
			Recti scissor;
			Rectf cullRect;
		};
		const float quarter = std::numbers::pi_v<float> / 2.0f;
		const Case cases[] = {
			{"plain", {0.0f, 0.0f}, 0.0f, 1.0f, {}, {0.0f, 0.0f, 720.0f, 405.0f}},
			{"moved and scaled", {100.0f, 50.0f}, 0.0f, 2.0f, {}, {50.0f, 25.0f, 360.0f, 202.5f}},
			// The same area turned a quarter: width and height swap, the centre (cx, cy) goes to (-cy, cx).
			{"turned", {0.0f, 0.0f}, quarter, 1.0f, {}, {-202.5f - 202.5f, 360.0f - 360.0f, 405.0f, 720.0f}},
			// The scissor in the target's pixels (the viewport rectangle is half the target) cut into camera space.
			{"scissored", {10.0f, 0.0f}, 0.0f, 1.0f, {180, 0, 90, 405}, {370.0f, 0.0f, 180.0f, 405.0f}},
		};
		for (const Case& test : cases) {
			Camera camera;
			camera.SetOrthoProjection(720.0f, 0.0f, 405.0f);
			camera.SetView(test.position, test.rotation, test.scale);
			const auto target = texture(720, 405);
			Viewport viewport(target.get());
			viewport.SetViewportRect(Recti(0, 0, 360, 405));
			viewport.SetScissorRect(test.scissor);
			viewport.SetCamera(&camera);
			viewport.Visit();
			const Rectf& cull = viewport.GetCullRect();
			EXPECT_NEAR(cull.X, test.cullRect.X, 1e-2f) << test.name;
			EXPECT_NEAR(cull.Y, test.cullRect.Y, 1e-2f) << test.name;
			EXPECT_NEAR(cull.W, test.cullRect.W, 1e-2f) << test.name;
			EXPECT_NEAR(cull.H, test.cullRect.H, 1e-2f) << test.name;
			EXPECT_EQ(viewport.GetStateBits(), Viewport::Visited);
		}
	}

	TEST_F(ViewportTest, UpdateSelectsTheCameraAndUpdatesTheTreeOncePerFrame)
	{
		SceneNode root;
		auto* child = new SceneNode();
		ASSERT_TRUE(child->SetParent(&root));
		Camera camera;
		Viewport first;
		Viewport second;
		first.SetRootNode(&root);
		second.SetRootNode(&root);
		first.SetCamera(&camera);

		first.Update();
		EXPECT_EQ(Viewport::GetCurrentViewport(), &first);
		EXPECT_EQ(RenderResources::GetCurrentCamera(), &camera);
		EXPECT_EQ(child->GetLastFrameUpdated(), frames.now());
		EXPECT_EQ(first.GetStateBits(), Viewport::Updated);

		// The same tree seen by a second viewport in the same frame is not updated again.
		root.SetPosition(5.0f, 0.0f);
		second.Update();
		EXPECT_EQ(RenderResources::GetCurrentCamera(), RenderResources::GetDefaultCamera());
		EXPECT_EQ(child->GetAbsPosition(), Vector2f(0.0f, 0.0f));
		frames.next();
		second.Update();
		EXPECT_EQ(child->GetAbsPosition(), Vector2f(5.0f, 0.0f));

		// The current viewport going away leaves none.
		{
			Viewport transient;
			transient.Update();
			EXPECT_EQ(Viewport::GetCurrentViewport(), &transient);
		}
		EXPECT_EQ(Viewport::GetCurrentViewport(), nullptr);
		first.SetRootNode(nullptr);
		second.SetRootNode(nullptr);
	}
}
