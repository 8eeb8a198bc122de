// What viewports leave in their textures in the OpenGL build: a viewport without a target drawn
// into the texture before it, the split pass drawn between the layers below and above the split,
// and the scissor rectangle. Targets are read back with glReadPixels; the drawing into textures is
// flipped so that the engine's y = 0 is the texture's first row.

#include "Vorn/Graphics/RHI/GL/FrameCapture.h"
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/Application.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/RHI/GL/GLFramebuffer.h>
#include <Vorn/Graphics/RHI/GL/GLStateCache.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Graphics/Texture.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace Vorn;
using FrameCapture::Image;
using FrameCapture::rgba;
using SceneTesting::SplittingNode;
using SceneTesting::TestSprite;

namespace
{
	constexpr std::int32_t Size = 32;

	class GLViewportTest : public SceneTesting::SceneTest
	{
	protected:
		/** A texture viewport of Size × Size with its own tree and a camera that sees the whole target. */
		struct Target
		{
			std::unique_ptr<Texture> texture;
			std::unique_ptr<Viewport> viewport;
			SceneNode root;
			Camera camera;
		};

		std::unique_ptr<Target> target(const Colorf& clearColor)
		{
			auto result = std::make_unique<Target>();
			result->texture = std::make_unique<Texture>();
			EXPECT_TRUE(result->texture->Initialize("target", PixelFormat::RGBA8, Size, Size));
			result->texture->SetMinFiltering(SamplerFilter::Nearest);
			result->texture->SetMagFiltering(SamplerFilter::Nearest);
			result->viewport = std::make_unique<Viewport>(result->texture.get());
			result->camera.SetOrthoProjection(float(Size), 0.0f, float(Size));
			result->viewport->SetCamera(&result->camera);
			result->viewport->SetRootNode(&result->root);
			result->viewport->SetClearColor(clearColor);
			return result;
		}

		static TestSprite* sprite(SceneNode& parent, float x, float y, float width, float height, const Colorf& colour, std::uint16_t layer = 0)
		{
			auto* node = new TestSprite(&parent, Material::ShaderProgramType::SpriteNoTexture);
			node->SetPosition(x, y);
			node->SetSize(width, height);
			node->SetColor(colour);
			node->SetLayer(layer);
			return node;
		}

		/** The texture's pixels, the engine's row y at index y. */
		static Image read(const Texture& texture)
		{
			RHI::GL::GLFramebuffer framebuffer;
			framebuffer.AttachTexture(*texture.GetGLTexture(), GL_COLOR_ATTACHMENT0);
			framebuffer.Bind(GL_READ_FRAMEBUFFER);
			Image image(texture.GetWidth(), texture.GetHeight(), 0);
			glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
			RHI::GL::GLFramebuffer::Unbind(GL_READ_FRAMEBUFFER);
			return image;
		}

		/** The end of the run loop's frame. */
		static void finish(std::initializer_list<Viewport*> viewports)
		{
			for (Viewport* viewport : viewports) {
				viewport->GetRenderQueue().Clear();
				viewport->ClearStateBits();
			}
			RenderResources::GetBuffersManager()->Remap();
			RenderResources::GetRenderCommandPool()->Reset();
		}

		static void expectImage(const Image& captured, const Image& expected, const std::string& name)
		{
			const FrameCapture::Difference difference = FrameCapture::compare(captured, expected, name);
			EXPECT_EQ(difference.count, 0u) << name << ": first at (" << difference.firstX << ", " << difference.firstY << "): " << std::hex
											<< difference.captured << " instead of " << difference.expected;
		}
	};

	TEST_F(GLViewportTest, AViewportWithoutATargetDrawsIntoTheTextureBeforeIt)
	{
		auto host = target(Colorf(1.0f, 0.0f, 0.0f, 1.0f));
		sprite(host->root, 16.0f, 16.0f, 8.0f, 8.0f, Colorf(0.0f, 0.0f, 1.0f, 1.0f));
		Viewport overlay;
		SceneNode overlayRoot;
		Camera overlayCamera;
		overlayCamera.SetOrthoProjection(float(Size), 0.0f, float(Size));
		overlay.SetRootNode(&overlayRoot);
		overlay.SetCamera(&overlayCamera);
		sprite(overlayRoot, 0.0f, 0.0f, 8.0f, 8.0f, Colorf(0.0f, 1.0f, 0.0f, 1.0f));
		Viewport::GetChain().push_back(host->viewport.get());
		Viewport::GetChain().push_back(&overlay);

		// Twice: culling uses the rectangle of the previous visit.
		for (int frame = 0; frame < 2; frame++) {
			prepare({&overlay, host->viewport.get()});
			host->viewport->Draw(1);
			finish({&overlay, host->viewport.get()});
		}

		// The overlay's square survives the host's clear, under the host's own commands.
		Image expected(Size, Size, rgba(255, 0, 0));
		expected.fill(0, 0, 8, 8, rgba(0, 255, 0));
		expected.fill(16, 16, 24, 24, rgba(0, 0, 255));
		expectImage(read(*host->texture), expected, "GLViewportTest.Overlay");
		EXPECT_EQ(overlay.GetClearMode(), Viewport::ClearMode::Never);
		EXPECT_EQ(overlay.GetViewportRect(), Recti(0, 0, Size, Size));
		host->viewport->SetRootNode(nullptr);
	}

	TEST_F(GLViewportTest, TheSplitPassIsDrawnBetweenTheLayersBelowAndAboveTheSplit)
	{
		// The split pass draws a blue top half over black; the main viewport shows it above the split.
		auto pass = target(Colorf(0.0f, 0.0f, 0.0f, 1.0f));
		sprite(pass->root, 0.0f, 0.0f, float(Size), float(Size / 2), Colorf(0.0f, 0.0f, 1.0f, 1.0f));
		auto main = target(Colorf(0.5f, 0.5f, 0.5f, 1.0f));
		sprite(main->root, 0.0f, 0.0f, float(Size / 2), float(Size), Colorf(1.0f, 0.0f, 0.0f, 1.0f), 5);
		auto* shown = new TestSprite(&main->root, Material::ShaderProgramType::Sprite);
		shown->SetPosition(float(Size / 2), 0.0f);
		shown->SetSize(float(Size / 2), float(Size));
		shown->SetTexture(pass->texture.get());
		shown->SetTexRect(Recti(0, 0, Size, Size));
		shown->SetLayer(20);
		main->viewport->AddSplitPass(pass->viewport.get());
		// The smallest request of the frame wins.
		new SplittingNode(main->root, 12);
		new SplittingNode(main->root, 10);
		// White until the split pass draws: drawn too late, it would show.
		const std::vector<FrameCapture::Pixel> white(std::size_t(Size) * Size, rgba(255, 255, 255));
		ASSERT_TRUE(pass->texture->UploadSubImage(white.data(), 0, 0, Size, Size));
		// One frame, all of it drawn: culling would wait for a first visit.
		const RenderingSettings settings = GetApplication().GetRenderingSettings();
		GetApplication().GetRenderingSettings().cullingEnabled = false;

		prepare({pass->viewport.get(), main->viewport.get()});
		EXPECT_EQ(main->viewport->GetSplitLayer(), 10u);
		main->viewport->Draw(0);
		EXPECT_EQ(main->viewport->GetSplitLayer(), Viewport::NoSplitLayer);
		finish({pass->viewport.get(), main->viewport.get()});
		GetApplication().GetRenderingSettings() = settings;

		// The sprite above the split samples what the split pass drew in this very frame.
		Image expected(Size, Size, rgba(255, 0, 0));
		expected.fill(16, 0, 32, 16, rgba(0, 0, 255));
		expected.fill(16, 16, 32, 32, rgba(0, 0, 0));
		expectImage(read(*main->texture), expected, "GLViewportTest.SplitPass");
		main->viewport->SetRootNode(nullptr);
		pass->viewport->SetRootNode(nullptr);
	}

	TEST_F(GLViewportTest, TheScissorRectangleCutsTheDrawsAndIsPutBackAfterwards)
	{
		auto cut = target(Colorf(0.0f, 0.0f, 0.0f, 1.0f));
		sprite(cut->root, 0.0f, 0.0f, float(Size), float(Size), Colorf(1.0f, 1.0f, 0.0f, 1.0f));
		cut->viewport->SetScissorRect(Recti(8, 0, 8, Size));
		RHI::GL::GLScissorTest::Disable();

		for (int frame = 0; frame < 2; frame++) {
			prepare({cut->viewport.get()});
			cut->viewport->Draw(0);
			finish({cut->viewport.get()});
		}

		Image expected(Size, Size, rgba(0, 0, 0));
		expected.fill(8, 0, 16, Size, rgba(255, 255, 0));
		expectImage(read(*cut->texture), expected, "GLViewportTest.Scissor");
		EXPECT_FALSE(RHI::GL::GLScissorTest::GetState().enabled);
		EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
		// Culled to the scissor's part of the view.
		EXPECT_EQ(cut->viewport->GetCullRect(), Rectf(8.0f, 0.0f, 8.0f, float(Size)));
		cut->viewport->SetRootNode(nullptr);
	}

	TEST_F(GLViewportTest, EveryFrameClearsOnceAFrameAndEveryDrawAtEachDraw)
	{
		// Drawn twice in one frame, first a red square, then a green one.
		struct Case
		{
			Viewport::ClearMode mode;
			bool redKept;
		};
		const Case cases[] = {{Viewport::ClearMode::EveryFrame, true}, {Viewport::ClearMode::EveryDraw, false}};
		const RenderingSettings settings = GetApplication().GetRenderingSettings();
		GetApplication().GetRenderingSettings().cullingEnabled = false;
		for (const Case& test : cases) {
			auto twice = target(Colorf(0.0f, 0.0f, 0.0f, 1.0f));
			twice->viewport->SetClearMode(test.mode);
			TestSprite* red = sprite(twice->root, 0.0f, 0.0f, 8.0f, 8.0f, Colorf(1.0f, 0.0f, 0.0f, 1.0f));
			TestSprite* green = sprite(twice->root, 16.0f, 16.0f, 8.0f, 8.0f, Colorf(0.0f, 1.0f, 0.0f, 1.0f));
			green->SetVisitEnabled(false);

			prepare({twice->viewport.get()});
			twice->viewport->Draw(0);
			finish({twice->viewport.get()});
			red->SetVisitEnabled(false);
			green->SetVisitEnabled(true);
			prepare({twice->viewport.get()}, false);
			twice->viewport->Draw(0);
			finish({twice->viewport.get()});

			Image expected(Size, Size, rgba(0, 0, 0));
			if (test.redKept) {
				expected.fill(0, 0, 8, 8, rgba(255, 0, 0));
			}
			expected.fill(16, 16, 24, 24, rgba(0, 255, 0));
			expectImage(read(*twice->texture), expected, "GLViewportTest.ClearMode" + std::to_string(int(test.mode)));
			twice->viewport->SetRootNode(nullptr);
		}
		GetApplication().GetRenderingSettings() = settings;
	}
}
