// The first real frame: the program's own run loop, driven by a test handler, updates, visits,
// sorts, batches and draws a tree of scene nodes and an off-screen viewport into the window, and
// the frame it presents is compared with a picture the test paints itself. The same scene without
// graphics is only updated, and not one GL call is made.

#include "Vorn/Backends/SdlTestSupport.h"
#include "Vorn/Graphics/RHI/GL/FrameCapture.h"
#include "Vorn/Graphics/SceneTestSupport.h"

#include <Vorn/AppConfiguration.h>
#include <Vorn/Application.h>
#include <Vorn/Base/FrameTimer.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/SceneNode.h>
#include <Vorn/Graphics/Texture.h>
#include <Vorn/Graphics/Viewport.h>
#include <Vorn/MainApplication.h>

#include <Support/TestSupport.h>

#include <SDL.h>
#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <numbers>
#include <string>
#include <type_traits>
#include <vector>

using namespace Vorn;
using FrameCapture::Image;
using FrameCapture::rgba;
using SceneTesting::TestSprite;

namespace
{
	constexpr std::int32_t WindowWidth = 320;
	constexpr std::int32_t WindowHeight = 200;
	constexpr std::int32_t TargetSize = 64;
	/** The frame that is captured and the last one. */
	constexpr std::uint32_t LastFrame = 3;

	const FrameCapture::Pixel Background = rgba(64, 64, 64);

	Colorf colourOf(FrameCapture::Pixel pixel)
	{
		return Colorf(float(pixel & 0xFF) / 255.0f, float((pixel >> 8) & 0xFF) / 255.0f, float((pixel >> 16) & 0xFF) / 255.0f, 1.0f);
	}

	/** The nodes of the scene the test looks at afterwards; the trees own them. */
	struct Scene
	{
		SceneNode* group = nullptr;
		TestSprite* tinted = nullptr;
		TestSprite* under = nullptr;
		TestSprite* faraway = nullptr;
		TestSprite* belowHidden = nullptr;
		TestSprite* offscreenSquare = nullptr;

		/** The off-screen viewport: its own tree and camera, a texture when there are graphics. */
		std::unique_ptr<Texture> target;
		std::unique_ptr<SceneNode> offscreenRoot;
		std::unique_ptr<Camera> offscreenCamera;
		std::unique_ptr<Viewport> offscreen;

		Image captured;
		/** Run at shutdown, while the scene still exists. */
		std::function<void()> check;
	};
	Scene* scene = nullptr;

	TestSprite* sprite(SceneNode* parent, float x, float y, float width, float height, const Colorf& colour,
		Material::ShaderProgramType program = Material::ShaderProgramType::SpriteNoTexture)
	{
		auto* node = new TestSprite(parent, program);
		node->SetPosition(x, y);
		node->SetSize(width, height);
		node->SetColor(colour);
		return node;
	}

	/**
		Builds the scene under the application's root node: with graphics, the off-screen viewport
		draws into a texture that a sprite of the screen shows.
	*/
	void buildScene(bool withGraphics)
	{
		Application& application = GetApplication();
		SceneNode* root = application.GetRootNode();
		ASSERT_NE(root, nullptr);
		application.GetScreenViewport()->SetClearColor(colourOf(Background));

		// A scaled, tinted group: its children are placed, sized and coloured through it.
		scene->group = new SceneNode();
		scene->group->SetParent(root);
		scene->group->SetPosition(40.0f, 30.0f);
		scene->group->SetScale(2.0f);
		scene->group->SetColor(Colorf(1.0f, 0.0f, 1.0f, 1.0f));
		scene->tinted = sprite(scene->group, 0.0f, 0.0f, 20.0f, 10.0f, Colorf(1.0f, 1.0f, 0.0f, 1.0f));
		sprite(scene->group, 30.0f, 0.0f, 5.0f, 5.0f, Colorf(1.0f, 1.0f, 1.0f, 1.0f));

		// The higher layer lies on top, although the lower one is visited after it.
		TestSprite* over = sprite(root, 150.0f, 40.0f, 30.0f, 30.0f, Colorf(1.0f, 1.0f, 0.0f, 1.0f));
		over->SetLayer(5);
		scene->under = sprite(root, 160.0f, 50.0f, 30.0f, 30.0f, Colorf(0.0f, 1.0f, 1.0f, 1.0f));
		scene->under->SetLayer(2);

		// Half a turn about its origin: it covers the area above and to the left of its position.
		TestSprite* turned = sprite(root, 300.0f, 150.0f, 20.0f, 10.0f, Colorf(0.0f, 1.0f, 0.0f, 1.0f));
		turned->SetRotation(std::numbers::pi_v<float>);

		auto* hidden = new SceneNode();
		hidden->SetParent(root);
		hidden->SetVisitEnabled(false);
		scene->belowHidden = sprite(hidden, 0.0f, 0.0f, 50.0f, 50.0f, Colorf(1.0f, 1.0f, 1.0f, 1.0f));
		scene->faraway = sprite(root, 1000.0f, 1000.0f, 10.0f, 10.0f, Colorf(1.0f, 1.0f, 1.0f, 1.0f));

		// The off-screen viewport: blue, a white square near its top left, a green bar along its bottom.
		scene->offscreenRoot = std::make_unique<SceneNode>();
		scene->offscreenSquare = sprite(scene->offscreenRoot.get(), 8.0f, 8.0f, 16.0f, 16.0f, Colorf(1.0f, 1.0f, 1.0f, 1.0f));
		sprite(scene->offscreenRoot.get(), 0.0f, 56.0f, 64.0f, 8.0f, Colorf(0.0f, 1.0f, 0.0f, 1.0f));
		scene->offscreenCamera = std::make_unique<Camera>();
		scene->offscreenCamera->SetOrthoProjection(float(TargetSize), 0.0f, float(TargetSize));
		if (withGraphics) {
			scene->target = std::make_unique<Texture>();
			ASSERT_TRUE(scene->target->Initialize("offscreen", PixelFormat::RGBA8, TargetSize, TargetSize));
			scene->target->SetMinFiltering(SamplerFilter::Nearest);
			scene->target->SetMagFiltering(SamplerFilter::Nearest);
		}
		scene->offscreen = std::make_unique<Viewport>(scene->target.get());
		scene->offscreen->SetRootNode(scene->offscreenRoot.get());
		scene->offscreen->SetCamera(scene->offscreenCamera.get());
		scene->offscreen->SetClearColor(Colorf(0.0f, 0.0f, 1.0f, 1.0f));
		Viewport::GetChain().push_back(scene->offscreen.get());

		// The screen shows the off-screen target.
		TestSprite* picture = sprite(root, 200.0f, 100.0f, float(TargetSize), float(TargetSize), Colorf(1.0f, 1.0f, 1.0f, 1.0f),
			Material::ShaderProgramType::Sprite);
		picture->SetTexture(scene->target.get());
		picture->SetTexRect(Recti(0, 0, TargetSize, TargetSize));
	}

	/** What the window must show: painted here, rectangle by rectangle, in drawing order. */
	Image expectedFrame()
	{
		Image image(WindowWidth, WindowHeight, Background);
		image.fill(40, 30, 80, 50, rgba(255, 0, 0));
		image.fill(100, 30, 110, 40, rgba(255, 0, 255));
		image.fill(160, 50, 190, 80, rgba(0, 255, 255));
		image.fill(150, 40, 180, 70, rgba(255, 255, 0));
		image.fill(280, 140, 300, 150, rgba(0, 255, 0));
		image.fill(200, 100, 264, 164, rgba(0, 0, 255));
		image.fill(208, 108, 224, 124, rgba(255, 255, 255));
		image.fill(200, 156, 264, 164, rgba(0, 255, 0));
		return image;
	}

	/** Counts the calls of the entry point `*Slot` in place of GL, which has no context to run them. */
	template<auto* Slot, class Function = std::remove_pointer_t<std::remove_reference_t<decltype(*Slot)>>>
	struct RefusedEntryPoint;

	template<auto* Slot, class... Args>
	struct RefusedEntryPoint<Slot, void(Args...)>
	{
		static inline int calls = 0;

		static void call(Args...)
		{
			calls++;
		}
		static void install()
		{
			*Slot = &call;
		}
	};

	// Every call that would draw, clear, bind a target or a program, or make a texture.
	using ClearCalls = RefusedEntryPoint<&epoxy_glClear>;
	using DrawArraysCalls = RefusedEntryPoint<&epoxy_glDrawArrays>;
	using DrawArraysInstancedCalls = RefusedEntryPoint<&epoxy_glDrawArraysInstanced>;
	using DrawElementsCalls = RefusedEntryPoint<&epoxy_glDrawElementsBaseVertex>;
	using BindFramebufferCalls = RefusedEntryPoint<&epoxy_glBindFramebuffer>;
	using ViewportCalls = RefusedEntryPoint<&epoxy_glViewport>;
	using UseProgramCalls = RefusedEntryPoint<&epoxy_glUseProgram>;
	using GenTexturesCalls = RefusedEntryPoint<&epoxy_glGenTextures>;

	/** Only in a child without graphics: GL stays unusable there afterwards. */
	void refuseGLCalls()
	{
		ClearCalls::install();
		DrawArraysCalls::install();
		DrawArraysInstancedCalls::install();
		DrawElementsCalls::install();
		BindFramebufferCalls::install();
		ViewportCalls::install();
		UseProgramCalls::install();
		GenTexturesCalls::install();
	}

	int refusedGLCalls()
	{
		return ClearCalls::calls + DrawArraysCalls::calls + DrawArraysInstancedCalls::calls + DrawElementsCalls::calls + BindFramebufferCalls::calls +
			ViewportCalls::calls + UseProgramCalls::calls + GenTexturesCalls::calls;
	}

	/** Builds the scene at initialisation, captures the frame, quits after the last one and lets the scene go at shutdown. */
	class SceneHandler final : public IAppEventHandler
	{
	public:
		static std::unique_ptr<IAppEventHandler> Create()
		{
			auto handler = std::unique_ptr<SceneHandler>(new SceneHandler());
			IAppEventHandler::RecordOverrides(*handler);
			return handler;
		}

		void OnPreInitialize(AppConfiguration& config) override
		{
			config.resolution = AppConfiguration::Size{WindowWidth, WindowHeight};
			config.windowTitle = "Scene frame test";
			config.withVSync = false;
			config.withAudio = false;
			config.withGraphics = _withGraphics;
		}
		void OnInitialize() override
		{
			buildScene(_withGraphics);
		}
		void OnBeginFrame() override
		{
			if (GetApplication().GetFrameTimer()->GetFrameCount() >= LastFrame) {
				GetApplication().Quit();
			}
		}
		void OnPostRender() override
		{
			if (_withGraphics && GetApplication().GetFrameTimer()->GetFrameCount() == LastFrame) {
				scene->captured = FrameCapture::captureWindow(WindowWidth, WindowHeight);
			}
		}
		void OnShutdown() override
		{
			if (scene->check) {
				scene->check();
			}
			scene->offscreen.reset();
			scene->offscreenRoot.reset();
			scene->target.reset();
		}

		static inline bool _withGraphics = true;

	private:
		SceneHandler() = default;
	};

	int runApplication()
	{
		std::string program = "zelk2";
		char* argv[] = {program.data(), nullptr};
		MainApplication& application = GetMainApplication();
		if (!application.Init(&SceneHandler::Create, 1, argv)) {
			return -1;
		}
		return application.Run();
	}

	TEST(SceneFrameTest, TheRunLoopDrawsTheTreeAndTheOffscreenViewportIntoTheWindow)
	{
		SdlTesting::useX11();
		SdlTesting::runInChild([]() {
			Scene state;
			scene = &state;
			SceneHandler::_withGraphics = true;
			state.check = [&state]() {
				// Culled: outside the view.
				EXPECT_EQ(state.faraway->GetLastFrameVisible(), 0u);
				EXPECT_EQ(state.tinted->GetLastFrameVisible(), LastFrame);
			};
			ASSERT_EQ(runApplication(), 0);

			const FrameCapture::Difference difference = FrameCapture::compare(state.captured, expectedFrame(), "SceneFrameTest");
			EXPECT_EQ(difference.count, 0u) << "first at (" << difference.firstX << ", " << difference.firstY << "): " << std::hex << difference.captured
											<< " instead of " << difference.expected << "; pictures in " << FrameCapture::folder();
		});
	}

	TEST(SceneFrameTest, WithoutGraphicsTheSameSceneIsOnlyUpdated)
	{
		SdlTesting::runInChild(
			[]() {
				Scene state;
				scene = &state;
				SceneHandler::_withGraphics = false;
				refuseGLCalls();
				bool checked = false;
				state.check = [&state, &checked]() {
					checked = true;
					// Updated every frame, the off-screen tree too: composed through the group, never queued.
					EXPECT_EQ(state.tinted->GetAbsPosition(), Vector2f(40.0f, 30.0f));
					EXPECT_EQ(state.tinted->GetAbsScale(), Vector2f(2.0f, 2.0f));
					EXPECT_EQ(state.tinted->GetAbsColor(), Colorf(1.0f, 0.0f, 0.0f, 1.0f));
					EXPECT_EQ(state.under->GetAbsLayer(), 2);
					EXPECT_EQ(state.tinted->GetLastFrameUpdated(), LastFrame);
					EXPECT_EQ(state.offscreenSquare->GetLastFrameUpdated(), LastFrame);
					EXPECT_EQ(state.offscreen->GetType(), Viewport::Type::NoTexture);
					EXPECT_TRUE(GetApplication().GetScreenViewport()->GetRenderQueue().IsEmpty());
				};
				ASSERT_EQ(runApplication(), 0);

				EXPECT_TRUE(checked);
				EXPECT_EQ(refusedGLCalls(), 0);
				EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr);
			},
			{"DISPLAY", "SDL_VIDEODRIVER=x11"});
	}
}
