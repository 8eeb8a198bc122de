// What viewports leave in their textures and on the screen in the Vulkan build: a texture viewport
// sampled by the screen, the chain drawn from its deepest entry, a viewport without a target drawn
// into the texture before it, the split pass drawn between the layers, the clear modes, several
// colour textures and a recorded depth format. Textures are read back from their images, the screen
// after its frame was presented; rows are the engine's, y = 0 at the top. The validation layer
// must stay silent throughout.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/HeadlessGfxDevice.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Graphics/Texture.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace Vorn;
using SceneTesting::SplittingNode;
using SceneTesting::TestSprite;
using Colour = std::array<int, 4>;

namespace
{
	/** The window's size, and that of every texture. */
	constexpr std::int32_t Size = 64;

	constexpr Colour Red = {255, 0, 0, 255};
	constexpr Colour Green = {0, 255, 0, 255};
	constexpr Colour Blue = {0, 0, 255, 255};
	constexpr Colour Black = {0, 0, 0, 255};
	constexpr Colour Grey = {128, 128, 128, 255};
	constexpr Colour Yellow = {255, 255, 0, 255};

	Colorf colourOf(const Colour& colour)
	{
		return Colorf(float(colour[0]) / 255.0f, float(colour[1]) / 255.0f, float(colour[2]) / 255.0f, float(colour[3]) / 255.0f);
	}

	/** A picture the test paints: `Size` × `Size` of one colour with rectangles over it. */
	struct Picture
	{
		explicit Picture(const Colour& background) : pixels(std::size_t(Size) * Size, background) {}

		/** Pixels [x0, x1) × [y0, y1). */
		Picture& fill(std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1, const Colour& colour)
		{
			for (std::int32_t y = y0; y < y1; y++) {
				for (std::int32_t x = x0; x < x1; x++) {
					pixels[std::size_t(y) * Size + std::size_t(x)] = colour;
				}
			}
			return *this;
		}

		std::vector<Colour> pixels;
	};

	/** Close enough: the 8-bit target rounds 0.5 either way. */
	bool closeTo(const Colour& a, const Colour& b)
	{
		for (std::size_t c = 0; c < 4; c++) {
			if (a[c] - b[c] > 1 || b[c] - a[c] > 1) {
				return false;
			}
		}
		return true;
	}

	std::string describe(const Colour& colour)
	{
		std::ostringstream out;
		out << "(" << colour[0] << ", " << colour[1] << ", " << colour[2] << ", " << colour[3] << ")";
		return out.str();
	}

	/** Every pixel of `rgba` (rows from the top) against `expected`; the first that differs is told. */
	::testing::AssertionResult matches(const std::vector<std::uint8_t>& rgba, const Picture& expected)
	{
		if (rgba.size() != std::size_t(Size) * Size * 4) {
			return ::testing::AssertionFailure() << rgba.size() << " bytes read back";
		}
		std::size_t differing = 0;
		std::string first;
		for (std::int32_t y = 0; y < Size; y++) {
			for (std::int32_t x = 0; x < Size; x++) {
				const std::array<int, 4> actual = VulkanTesting::pixelAt(rgba, Size, std::uint32_t(x), std::uint32_t(y));
				const Colour& wanted = expected.pixels[std::size_t(y) * Size + std::size_t(x)];
				if (!closeTo(actual, wanted)) {
					if (differing++ == 0) {
						first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(actual) + ", not " + describe(wanted);
					}
				}
			}
		}
		if (differing != 0) {
			return ::testing::AssertionFailure() << differing << " pixels differ, first " << first;
		}
		return ::testing::AssertionSuccess();
	}

	class VulkanViewportTest : public SceneTesting::SceneTest
	{
	protected:
		void SetUp() override
		{
			// Before the device: the validation layer speaks through the log from its creation on.
			_log = std::make_unique<Testing::LogCapture>();
			SceneTest::SetUp();
			ASSERT_TRUE(VulkanTesting::state().deviceReady);
			ASSERT_TRUE(_log->contains(Haxel::TraceLevel::Info, "Vulkan validation layer VK_LAYER_KHRONOS_validation enabled"));
			// Everything is drawn from the first frame on: culling would wait for a first visit.
			_settings = GetApplication().GetRenderingSettings();
			GetApplication().GetRenderingSettings().cullingEnabled = false;
		}

		void TearDown() override
		{
			GetApplication().GetRenderingSettings() = _settings;
			SceneTest::TearDown();
			EXPECT_EQ(VulkanTesting::validationErrors(*_log), std::vector<std::string>{});
		}

		/** A texture viewport of Size × Size with its own tree and a camera that sees the whole target. */
		struct Target
		{
			std::unique_ptr<Texture> texture;
			std::unique_ptr<Viewport> viewport;
			SceneNode root;
			Camera camera;

			~Target()
			{
				viewport->SetRootNode(nullptr);
			}
		};

		static std::unique_ptr<Texture> texture(const std::string& name)
		{
			auto result = std::make_unique<Texture>();
			EXPECT_TRUE(result->Initialize(name.c_str(), PixelFormat::RGBA8, Size, Size));
			result->SetMinFiltering(SamplerFilter::Nearest);
			result->SetMagFiltering(SamplerFilter::Nearest);
			return result;
		}

		static std::unique_ptr<Target> target(const Colour& clearColour, Viewport::DepthStencilFormat format = Viewport::DepthStencilFormat::None)
		{
			auto result = std::make_unique<Target>();
			result->texture = texture("target");
			result->viewport = std::make_unique<Viewport>(result->texture.get(), format);
			result->camera.SetOrthoProjection(float(Size), 0.0f, float(Size));
			result->viewport->SetCamera(&result->camera);
			result->viewport->SetRootNode(&result->root);
			result->viewport->SetClearColor(colourOf(clearColour));
			return result;
		}

		/** The screen viewport of the test's window, grey, drawing `root` with a camera over the window. */
		struct Screen
		{
			Screen()
			{
				const HeadlessGfxDevice window(Size, Size, IGfxDevice::DisplayMode{});
				viewport.InitializeScreen(window);
				camera.SetOrthoProjection(float(Size), 0.0f, float(Size));
				viewport.SetCamera(&camera);
				viewport.SetRootNode(&root);
				viewport.SetClearColor(colourOf(Grey));
			}
			~Screen()
			{
				viewport.SetRootNode(nullptr);
			}

			Viewport viewport;
			SceneNode root;
			Camera camera;
		};

		static TestSprite* square(SceneNode& parent, float x, float y, float width, float height, const Colour& colour, std::uint16_t layer = 0)
		{
			auto* node = new TestSprite(&parent, Material::ShaderProgramType::SpriteNoTexture);
			node->SetPosition(x, y);
			node->SetSize(width, height);
			node->SetColor(colourOf(colour));
			node->SetLayer(layer);
			return node;
		}

		/** A sprite at (x, y) of `width` × `height` showing the whole of `shown`. */
		static TestSprite* picture(SceneNode& parent, float x, float y, float width, float height, Texture& shown, std::uint16_t layer = 0)
		{
			auto* node = new TestSprite(&parent, Material::ShaderProgramType::Sprite);
			node->SetPosition(x, y);
			node->SetSize(width, height);
			node->SetTexture(&shown);
			node->SetTexRect(Recti(0, 0, shown.GetWidth(), shown.GetHeight()));
			node->SetLayer(layer);
			return node;
		}

		/** The end of the run loop's frame: the device's frame is submitted and presented. */
		static void finish(std::initializer_list<Viewport*> viewports)
		{
			RHI::Vulkan::VulkanDevice::PresentFrame();
			for (Viewport* viewport : viewports) {
				viewport->GetRenderQueue().Clear();
				viewport->ClearStateBits();
			}
			RenderResources::GetBuffersManager()->Remap();
			RenderResources::GetRenderCommandPool()->Reset();
		}

		/** The texture's pixels, rows from the engine's y = 0; after the frame that drew it was presented. */
		static std::vector<std::uint8_t> read(const Texture& texture)
		{
			const RHI::Vulkan::VulkanTexture& image = *texture.GetGLTexture();
			EXPECT_NE(image.GetImage(), VK_NULL_HANDLE);
			if (image.GetImage() == VK_NULL_HANDLE) {
				return {};
			}
			return VulkanTesting::readImage(image.GetImage(), std::uint32_t(texture.GetWidth()), std::uint32_t(texture.GetHeight()), image.GetLayout());
		}

		static std::vector<std::uint8_t> readScreen()
		{
			RHI::Vulkan::ScreenPixels pixels;
			EXPECT_TRUE(RHI::Vulkan::ReadBackScreen(pixels));
			EXPECT_EQ(pixels.width, std::uint32_t(Size));
			return std::vector<std::uint8_t>(pixels.rgba.begin(), pixels.rgba.end());
		}

		std::unique_ptr<Testing::LogCapture> _log;
		RenderingSettings _settings;
	};

	TEST_F(VulkanViewportTest, TheChainIsDrawnDeepestFirstAndTheScreenSamplesItsFirstEntry)
	{
		// The screen shows `first`, which shows `deepest` in its right half; the deepest entry's red
		// square moves between the frames, so only a chain drawn from its end shows where it is now.
		auto deepest = target(Blue);
		TestSprite* moving = square(deepest->root, 0.0f, 0.0f, 16.0f, 16.0f, Red);
		auto first = target(Green);
		picture(first->root, 32.0f, 0.0f, 32.0f, 32.0f, *deepest->texture);
		Screen screen;
		picture(screen.root, 0.0f, 0.0f, float(Size), float(Size), *first->texture);
		Viewport::GetChain().push_back(first->viewport.get());
		Viewport::GetChain().push_back(deepest->viewport.get());

		for (int frame = 0; frame < 2; frame++) {
			moving->SetPosition(frame == 0 ? 0.0f : 48.0f, frame == 0 ? 0.0f : 48.0f);
			prepare({deepest->viewport.get(), first->viewport.get(), &screen.viewport});
			screen.viewport.Draw(0);
			finish({deepest->viewport.get(), first->viewport.get(), &screen.viewport});
		}

		EXPECT_TRUE(matches(read(*deepest->texture), Picture(Blue).fill(48, 48, 64, 64, Red)));
		const Picture shown = Picture(Green).fill(32, 0, 64, 32, Blue).fill(56, 24, 64, 32, Red);
		EXPECT_TRUE(matches(read(*first->texture), shown));
		EXPECT_TRUE(matches(readScreen(), shown));
		// The screen's rectangle is the backend's again after the texture viewports.
		const std::int32_t(&rect)[4] = VulkanTesting::state().viewportRect;
		EXPECT_EQ(Recti(rect[0], rect[1], rect[2], rect[3]), Recti(0, 0, Size, Size));
		EXPECT_EQ(RHI::Vulkan::GetDrawState().currentRenderTarget, nullptr);
	}

	TEST_F(VulkanViewportTest, AViewportWithoutATargetDrawsIntoTheTextureBeforeItAfterItsClear)
	{
		auto host = target(Red);
		square(host->root, 16.0f, 16.0f, 8.0f, 8.0f, Blue);
		Viewport overlay;
		SceneNode overlayRoot;
		Camera overlayCamera;
		overlayCamera.SetOrthoProjection(float(Size), 0.0f, float(Size));
		overlay.SetRootNode(&overlayRoot);
		overlay.SetCamera(&overlayCamera);
		// Under the host's square where they overlap: the host's commands come after the overlay's.
		square(overlayRoot, 0.0f, 0.0f, 20.0f, 20.0f, Green);
		Viewport::GetChain().push_back(host->viewport.get());
		Viewport::GetChain().push_back(&overlay);

		prepare({&overlay, host->viewport.get()});
		host->viewport->Draw(1);
		finish({&overlay, host->viewport.get()});

		EXPECT_TRUE(matches(read(*host->texture), Picture(Red).fill(0, 0, 20, 20, Green).fill(16, 16, 24, 24, Blue)));
		EXPECT_EQ(overlay.GetClearMode(), Viewport::ClearMode::Never);
		EXPECT_EQ(overlay.GetViewportRect(), Recti(0, 0, Size, Size));
		overlay.SetRootNode(nullptr);
	}

	TEST_F(VulkanViewportTest, TheSplitPassIsDrawnBetweenTheLayersBelowAndAboveTheSplit)
	{
		// The split pass's blue half moves from the top to the bottom between the frames; the main
		// viewport's right half shows it above the split, its red left half lies below the split.
		auto pass = target(Black);
		TestSprite* half = square(pass->root, 0.0f, 0.0f, float(Size), float(Size / 2), Blue);
		auto main = target(Grey);
		square(main->root, 0.0f, 0.0f, float(Size / 2), float(Size), Red, 5);
		picture(main->root, float(Size / 2), 0.0f, float(Size / 2), float(Size), *pass->texture, 20);
		main->viewport->AddSplitPass(pass->viewport.get());
		// The smallest request of the frame wins.
		new SplittingNode(main->root, 12);
		new SplittingNode(main->root, 10);

		for (int frame = 0; frame < 2; frame++) {
			half->SetPosition(0.0f, frame == 0 ? 0.0f : float(Size / 2));
			prepare({pass->viewport.get(), main->viewport.get()});
			EXPECT_EQ(main->viewport->GetSplitLayer(), 10u);
			main->viewport->Draw(0);
			EXPECT_EQ(main->viewport->GetSplitLayer(), Viewport::NoSplitLayer);
			finish({pass->viewport.get(), main->viewport.get()});
		}

		EXPECT_TRUE(matches(read(*pass->texture), Picture(Black).fill(0, 32, 64, 64, Blue)));
		EXPECT_TRUE(matches(read(*main->texture), Picture(Red).fill(32, 0, 64, 32, Black).fill(32, 32, 64, 64, Blue)));
	}

	TEST_F(VulkanViewportTest, TheScissorRectangleCutsTheDrawsAndIsPutBackAfterwards)
	{
		auto cut = target(Black);
		square(cut->root, 0.0f, 0.0f, float(Size), float(Size), Yellow);
		cut->viewport->SetScissorRect(Recti(8, 4, 8, 40));
		RHI::Vulkan::GetDrawState().renderState.scissorEnabled = false;

		prepare({cut->viewport.get()});
		cut->viewport->Draw(0);
		finish({cut->viewport.get()});

		EXPECT_TRUE(matches(read(*cut->texture), Picture(Black).fill(8, 4, 16, 44, Yellow)));
		EXPECT_FALSE(RHI::Vulkan::GetDrawState().renderState.scissorEnabled);
	}

	TEST_F(VulkanViewportTest, ClearModesDecideWhatIsLeftOfTheEarlierDraw)
	{
		// Drawn twice, first a red square, then a green one, in the same frame or the next.
		struct Case
		{
			Viewport::ClearMode mode;
			bool nextFrame;
			bool redKept;
		};
		const Case cases[] = {
			{Viewport::ClearMode::EveryFrame, false, true},
			{Viewport::ClearMode::EveryDraw, false, false},
			{Viewport::ClearMode::EveryFrame, true, false},
			{Viewport::ClearMode::ThisFrameOnly, true, true},
		};
		for (const Case& test : cases) {
			auto twice = target(Black);
			twice->viewport->SetClearMode(test.mode);
			TestSprite* red = square(twice->root, 0.0f, 0.0f, 8.0f, 8.0f, Red);
			TestSprite* green = square(twice->root, 16.0f, 16.0f, 8.0f, 8.0f, Green);
			green->SetVisitEnabled(false);

			prepare({twice->viewport.get()});
			twice->viewport->Draw(0);
			finish({twice->viewport.get()});
			red->SetVisitEnabled(false);
			green->SetVisitEnabled(true);
			prepare({twice->viewport.get()}, test.nextFrame);
			twice->viewport->Draw(0);
			finish({twice->viewport.get()});

			Picture expected(Black);
			if (test.redKept) {
				expected.fill(0, 0, 8, 8, Red);
			}
			expected.fill(16, 16, 24, 24, Green);
			EXPECT_TRUE(matches(read(*twice->texture), expected)) << "clear mode " << int(test.mode) << (test.nextFrame ? ", next frame" : ", same frame");
		}
	}

	TEST_F(VulkanViewportTest, TheClearReachesEveryAttachedTexture)
	{
		auto both = target(Yellow);
		const auto second = texture("second");
		ASSERT_TRUE(both->viewport->SetTexture(1, second.get()));
		EXPECT_EQ(both->viewport->GetNumColorAttachments(), 2u);

		prepare({both->viewport.get()});
		both->viewport->Draw(0);
		finish({both->viewport.get()});

		EXPECT_TRUE(matches(read(*both->texture), Picture(Yellow)));
		EXPECT_TRUE(matches(read(*second), Picture(Yellow)));
		both->viewport->SetTexture(1, nullptr);
	}

	// The attachments in use run from the first: one behind an empty first slot would never be drawn into.
	TEST_F(VulkanViewportTest, AColourTextureBehindAnEmptyFirstSlotIsRefused)
	{
		const auto first = texture("first");
		const auto second = texture("second");
		const std::unique_ptr<RHI::RenderTarget> attachments = RHI::ViewportTarget::Create();
		EXPECT_FALSE(RHI::ViewportTarget::AttachColor(*attachments, 1, *second->GetGLTexture()));
		EXPECT_EQ(attachments->GetAttachment(1), nullptr);
		EXPECT_TRUE(RHI::ViewportTarget::AttachColor(*attachments, 0, *first->GetGLTexture()));
		EXPECT_TRUE(RHI::ViewportTarget::AttachColor(*attachments, 1, *second->GetGLTexture()));
		EXPECT_EQ(attachments->GetAttachmentCount(), 2u);
	}

	TEST_F(VulkanViewportTest, ADepthFormatIsRecordedWithoutABufferAndOnlyColourIsCleared)
	{
		auto deep = target(Blue, Viewport::DepthStencilFormat::Depth24Stencil8);
		EXPECT_EQ(deep->viewport->GetType(), Viewport::Type::WithTexture);
		EXPECT_EQ(deep->viewport->GetDepthStencilFormat(), Viewport::DepthStencilFormat::Depth24Stencil8);
		square(deep->root, 0.0f, 0.0f, 8.0f, 8.0f, Red);

		prepare({deep->viewport.get()});
		deep->viewport->Draw(0);
		finish({deep->viewport.get()});
		EXPECT_TRUE(matches(read(*deep->texture), Picture(Blue).fill(0, 0, 8, 8, Red)));

		// Without a texture there is nothing to record the format for.
		const Viewport plain(nullptr, Viewport::DepthStencilFormat::Depth16);
		EXPECT_EQ(plain.GetType(), Viewport::Type::NoTexture);
		EXPECT_EQ(plain.GetDepthStencilFormat(), Viewport::DepthStencilFormat::None);
		// The last texture gone, the format goes with it.
		EXPECT_TRUE(deep->viewport->SetTexture(nullptr));
		EXPECT_EQ(deep->viewport->GetDepthStencilFormat(), Viewport::DepthStencilFormat::None);
	}

	TEST_F(VulkanViewportTest, ATextureSampledBeforeIsMadeAgainAsATarget)
	{
		// Uploaded and shown on the screen first: its image was made for sampling only.
		const auto sampled = texture("sampled");
		const std::vector<std::uint8_t> white(std::size_t(Size) * Size * 4, 255);
		ASSERT_TRUE(sampled->UploadSubImage(white.data(), 0, 0, Size, Size));
		Screen screen;
		picture(screen.root, 0.0f, 0.0f, float(Size), float(Size), *sampled);
		prepare({&screen.viewport});
		screen.viewport.Draw(0);
		finish({&screen.viewport});
		EXPECT_TRUE(matches(readScreen(), Picture({255, 255, 255, 255})));

		// Now a viewport draws into it, and the screen shows what it drew.
		Viewport into(sampled.get());
		SceneNode root;
		Camera camera;
		camera.SetOrthoProjection(float(Size), 0.0f, float(Size));
		into.SetRootNode(&root);
		into.SetCamera(&camera);
		into.SetClearColor(colourOf(Green));
		square(root, 32.0f, 32.0f, 32.0f, 32.0f, Red);
		Viewport::GetChain().push_back(&into);
		prepare({&into, &screen.viewport});
		screen.viewport.Draw(0);
		finish({&into, &screen.viewport});

		const Picture drawn = Picture(Green).fill(32, 32, 64, 64, Red);
		EXPECT_TRUE(matches(read(*sampled), drawn));
		EXPECT_TRUE(matches(readScreen(), drawn));
		into.SetRootNode(nullptr);
	}

	TEST_F(VulkanViewportTest, RemovingTheTexturesLeavesAViewportThatDrawsIntoTheTargetBeforeIt)
	{
		// Once without its texture, the former target viewport draws into the host like any viewport
		// without a target; its texture is left as it was.
		auto former = target(Blue);
		square(former->root, 0.0f, 0.0f, 8.0f, 8.0f, Yellow);
		prepare({former->viewport.get()});
		former->viewport->Draw(0);
		finish({former->viewport.get()});
		ASSERT_TRUE(former->viewport->RemoveAllTextures());
		EXPECT_EQ(former->viewport->GetType(), Viewport::Type::NoTexture);
		EXPECT_EQ(former->viewport->GetNumColorAttachments(), 0u);
		EXPECT_EQ(former->viewport->GetWidth(), 0);

		auto host = target(Red);
		Viewport::GetChain().push_back(host->viewport.get());
		Viewport::GetChain().push_back(former->viewport.get());
		prepare({former->viewport.get(), host->viewport.get()});
		host->viewport->Draw(1);
		finish({former->viewport.get(), host->viewport.get()});

		EXPECT_TRUE(matches(read(*host->texture), Picture(Red).fill(0, 0, 8, 8, Yellow)));
		EXPECT_TRUE(matches(read(*former->texture), Picture(Blue).fill(0, 0, 8, 8, Yellow)));

		// The screen has no textures to remove: refused, nothing changes.
		Screen screen;
		EXPECT_FALSE(screen.viewport.RemoveAllTextures());
		EXPECT_EQ(screen.viewport.GetType(), Viewport::Type::Screen);
		EXPECT_EQ(screen.viewport.GetWidth(), Size);
		EXPECT_EQ(screen.viewport.GetHeight(), Size);
		EXPECT_EQ(screen.viewport.GetViewportRect(), Recti(0, 0, Size, Size));
	}
}
