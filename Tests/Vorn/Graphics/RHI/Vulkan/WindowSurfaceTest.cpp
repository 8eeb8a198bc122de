// The Vulkan side of the SDL graphics device (WindowSurface.Vulkan.cpp): a window for a Vulkan
// surface, the loader reached through SDL, the device made with the window and destroyed with it,
// resizes that rebuild the swap chain, and a program that runs on without drawing when there is no
// usable Vulkan driver. Whole runs of the application show start-up, the run loop and shutdown of
// the Vulkan build together.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/AppConfiguration.h>
#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDevice.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanFrame.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanScreenReadback.h>
#include <Vorn/IAppEventHandler.h>
#include <Vorn/MainApplication.h>

#include <Support/TestSupport.h>

#include <SDL_vulkan.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace Vorn;
using Vorn::Backends::SdlGfxDevice;
using Vorn::RHI::Vulkan::VulkanDevice;
using Haxel::TraceLevel;
using SdlTesting::makeWindow;
using VulkanTesting::state;

namespace
{
	/** How to make the Vulkan driver unusable for a process: no loader at all, or a loader without a driver. */
	const std::vector<std::pair<std::string, std::string>> WithoutDriver = {
		{"no loader", "SDL_VULKAN_LIBRARY=/nonexistent/libvulkan.so.1"},
		{"no driver", "VK_ICD_FILENAMES=/nonexistent/icd.json"},
	};

	// Counts log records whose message contains the text, whatever their level. A record counts
	// once even if the text occurs in it twice, so the result can stand for the number of times
	// something was reported.
	std::size_t countContaining(const Testing::LogCapture& log, const std::string& text)
	{
		std::size_t count = 0;
		for (const Testing::LogRecord& record : log.records()) {
			count += (record.message.find(text) != std::string::npos ? 1 : 0);
		}
		return count;
	}

	class VulkanWindowSurfaceTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			SdlTesting::useX11();
		}
	};

	TEST_F(VulkanWindowSurfaceTest, TheWindowIsForVulkanAndItsDeviceComesWithIt)
	{
		// The capture starts before the window is made and lives past its destruction, so the last
		// check also covers validation messages from start-up and teardown.
		Testing::LogCapture log;
		auto device = makeWindow(320, 200);
		ASSERT_TRUE(device->isValid());
		EXPECT_EQ(RHI::WindowSurface::GetWindowFlags(), std::uint32_t(SDL_WINDOW_VULKAN));
		EXPECT_NE(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_VULKAN, 0u);
		EXPECT_EQ(SDL_GL_GetCurrentContext(), nullptr) << "no OpenGL context is made";

		const RHI::Vulkan::VulkanDeviceState& s = state();
		EXPECT_EQ(s.window, SdlGfxDevice::windowHandle());
		EXPECT_NE(s.vkGetInstanceProcAddr, nullptr);
		// Equal pointers show that the device uses the very loader SDL opened, and not a second
		// one found some other way.
		EXPECT_EQ(reinterpret_cast<void*>(s.vkGetInstanceProcAddr), SDL_Vulkan_GetVkGetInstanceProcAddr());
		EXPECT_FALSE(s.vsync) << "the tests' display mode has no vertical sync";
		EXPECT_TRUE(s.deviceReady);
		EXPECT_EQ(s.viewportRect[2], 320);
		EXPECT_EQ(s.viewportRect[3], 200);
		EXPECT_FALSE(log.contains("Failed to create the Vulkan device and swap chain"));

		// The drawable is the surface's.
		int width = 0, height = 0;
		// The expected size is asked of SDL and not taken as 320 x 200, because a drawable is
		// measured in pixels and can differ from the window's size on a high-density display.
		SDL_Vulkan_GetDrawableSize(SdlGfxDevice::windowHandle(), &width, &height);
		EXPECT_EQ(device->drawableWidth(), width);
		EXPECT_EQ(device->drawableHeight(), height);

		// The end of every frame presents.
		device->setupGL();
		device->update();
		device->update();
		EXPECT_EQ(s.presentedFrames, 2u);
		device->setSwapInterval(1);
		EXPECT_FALSE(s.vsync) << "the present mode is chosen once, at start-up";

		// The state outlives the device, so the reference s can still be read here. It must be
		// back to nulls, and SDL's video subsystem must be closed too.
		device.reset();
		EXPECT_EQ(s.device, VK_NULL_HANDLE);
		EXPECT_EQ(s.window, nullptr);
		EXPECT_EQ(s.vkGetInstanceProcAddr, nullptr);
		EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
		EXPECT_EQ(VulkanTesting::validationErrors(log), std::vector<std::string>{});
	}

	TEST_F(VulkanWindowSurfaceTest, ResolutionAndFullScreenChangesRebuildTheSwapChain)
	{
		Testing::LogCapture log;
		auto device = makeWindow(320, 200);
		const RHI::Vulkan::VulkanDeviceState& s = state();
		ASSERT_TRUE(s.deviceReady);

		// This is the second swap chain: the first came with the window at 320 x 200. The counts
		// below build on that, with 2 after this call and 3 after the full-screen call.
		device->setResolution(400, 240);
		EXPECT_EQ(device->drawableWidth(), 400);
		EXPECT_EQ(s.swapchainExtent.width, 400u);
		EXPECT_EQ(s.swapchainExtent.height, 240u);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Vulkan swap chain created: 400x240, "));
		device->update();

		// Nothing changes for a zero or unchanged size.
		device->setResolution(0, 100);
		// Asking for the current size again must not cost a rebuild, and neither may the zero
		// width above, for which no swap chain could be made.
		device->setResolution(400, 240);
		EXPECT_EQ(countContaining(log, "Vulkan swap chain created: "), 2u);

		device->setFullScreen(false, 360, 220);
		// The extent is compared with the drawable the device reports, so the check holds whatever
		// size the window really got from the request for 360 x 220.
		EXPECT_EQ(s.swapchainExtent.width, std::uint32_t(device->drawableWidth()));
		EXPECT_EQ(s.swapchainExtent.height, std::uint32_t(device->drawableHeight()));
		EXPECT_EQ(countContaining(log, "Vulkan swap chain created: "), 3u);
		device->update();
		// One present for each of the two update() calls: rebuilding the swap chain neither
		// presents by itself nor resets the count.
		EXPECT_EQ(s.presentedFrames, 2u);

		device.reset();
		EXPECT_EQ(VulkanTesting::validationErrors(log), std::vector<std::string>{});
	}

	TEST_F(VulkanWindowSurfaceTest, VerticalSyncIsTakenFromTheDisplayMode)
	{
		// The device is constructed directly because makeWindow() uses a display mode without
		// vertical sync, and the present mode cannot be changed after start-up.
		auto device = std::make_unique<SdlGfxDevice>(64, 64, false, SdlTesting::UndefinedPosition, SdlTesting::UndefinedPosition, true, false,
			SdlTesting::defaultContextInfo(), SdlTesting::defaultDisplayMode(true));
		ASSERT_TRUE(device->isValid());
		EXPECT_TRUE(state().vsync);
		EXPECT_TRUE(state().deviceReady);
		device->update();
	}

	TEST_F(VulkanWindowSurfaceTest, WithoutAUsableDriverTheWindowRunsWithoutDrawing)
	{
		for (const auto& [key, env] : WithoutDriver) {
			// Each case needs a process of its own: the environment entry has to be in place
			// before SDL looks for the loader, and a loader or driver already in use here would
			// hide its effect.
			SdlTesting::runInFreshProcess(key, [] {
				Testing::LogCapture log;
				auto device = makeWindow(64, 48);
				ASSERT_TRUE(device->isValid()) << "start-up completes";
				ASSERT_NE(SdlGfxDevice::windowHandle(), nullptr);
				EXPECT_EQ(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_VULKAN, 0u) << "SDL makes no Vulkan window without a driver";
				EXPECT_TRUE(log.contains(TraceLevel::Error, "SDL_Vulkan_LoadLibrary() failed: "));
				EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Failed to create the Vulkan device and swap chain"));
				EXPECT_EQ(log.count(TraceLevel::Fatal), 1u);

				// Every operation of the backend does nothing.
				const RHI::Vulkan::VulkanDeviceState& s = state();
				EXPECT_EQ(s.device, VK_NULL_HANDLE);
				EXPECT_FALSE(s.deviceReady);
				// The viewport follows the window's size even though no device exists to use it.
				EXPECT_EQ(s.viewportRect[2], 64);
				EXPECT_EQ(s.viewportRect[3], 48);
				device->setupGL();
				device->update();
				device->setResolution(80, 60);
				device->setFullScreen(false, 96, 64);
				RHI::GpuTiming::Begin();
				RHI::GpuTiming::End();
				RHI::Vulkan::BeginFrame();
				// With no device there is nothing to destroy later, so the request must be
				// dropped. The empty queue checked below shows that it does not pile up.
				RHI::Vulkan::QueueDeferredDestruction(RHI::Vulkan::DeferredKind::Buffer, 1);
				RHI::Vulkan::ScreenPixels pixels;
				EXPECT_FALSE(RHI::Vulkan::ReadBackScreen(pixels));
				EXPECT_FALSE(s.frameBegun);
				EXPECT_TRUE(s.deferredDestructions.empty());
				EXPECT_EQ(s.presentedFrames, 0u);
				// The window itself still obeys: its width is the 96 of the last size request,
				// although no swap chain was ever made.
				EXPECT_EQ(device->drawableWidth(), 96);

				device.reset();
				EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
			}, {env});
		}
	}

	// ---- The application's runs ------------------------------------------------------------------

	/** What a run's handler does and what it saw. */
	struct RunScript
	{
		std::function<void(int frame)> beginFrame;
		std::function<void()> shutdown;
		std::vector<std::pair<int, int>> resizes;
		// Raised before beginFrame is called, so the callback sees 1 in the first frame and the
		// final value is the number of frames begun.
		int frames = 0;
	};
	// Shared between a test and the handler, which the application creates through a factory
	// without arguments. A test assigns a fresh RunScript before its run so that no callbacks or
	// counts are left over.
	RunScript run;

	class RunHandler final : public IAppEventHandler
	{
	public:
		static std::unique_ptr<IAppEventHandler> Create()
		{
			// The constructor is private, so std::make_unique could not call it. The pointer keeps
			// the concrete type until RecordOverrides() has been given the handler, and becomes
			// the interface only on return.
			auto handler = std::unique_ptr<RunHandler>(new RunHandler());
			IAppEventHandler::RecordOverrides(*handler);
			return handler;
		}

		void OnPreInitialize(AppConfiguration& config) override
		{
			// This is the size of the first swap chain that the long run looks for in the log, and
			// differs from the later 400 x 300 so that the resize is a real change.
			config.resolution = AppConfiguration::Size{320, 200};
			config.withVSync = false;
			config.withAudio = false;
		}
		void OnBeginFrame() override
		{
			run.frames++;
			if (run.beginFrame) {
				run.beginFrame(run.frames);
			}
		}
		void OnResizeWindow(int width, int height) override
		{
			run.resizes.emplace_back(width, height);
		}
		void OnShutdown() override
		{
			if (run.shutdown) {
				run.shutdown();
			}
		}

	private:
		RunHandler() = default;
	};

	int runApplication()
	{
		// A writable array, because argv holds pointers to non-const char. The list ends with a
		// null pointer that the count of 1 leaves out, as for main().
		char name[] = "zelk2";
		char* argv[] = {name, nullptr};
		MainApplication& application = GetMainApplication();
		application.Init(&RunHandler::Create, 1, argv);
		return application.Run();
	}

	TEST_F(VulkanWindowSurfaceTest, TheProgramPresentsSixHundredFramesThroughAResizeAndShutsDownCleanly)
	{
		SdlTesting::runInChild([] {
			Testing::LogCapture log;
			run = RunScript{};
			std::uint64_t presentedAtShutdown = 0;
			run.beginFrame = [](int frame) {
				const RHI::Vulkan::VulkanDeviceState& s = state();
				// The run is scripted by frame number: statistics go on in frame 1, the window is
				// resized in frame 300, and from frame 600 the run ends as soon as the resize has
				// been reported. A resize reported only in frame 700 would thus extend the run to
				// about there, and one that never comes ends it with a failure at frame 3001.
				if (frame == 1) {
					EXPECT_TRUE(s.deviceReady);
					FrameStatistics::SetEnabled(true);
				} else if (frame == 300) {
					SDL_SetWindowSize(SdlGfxDevice::windowHandle(), 400, 300);
				} else if (frame >= 600 && !run.resizes.empty()) {
					GetApplication().Quit();
				} else if (frame > 3000) {
					ADD_FAILURE() << "the resize never arrived";
					GetApplication().Quit();
				}
			};
			run.shutdown = [&presentedAtShutdown] {
				// Read inside the shutdown handler, while the swap chain still exists. Once
				// runApplication() returns the device has been destroyed, as the checks at the end
				// show. The local captured by reference outlives the run.
				presentedAtShutdown = state().presentedFrames;
				EXPECT_EQ(state().swapchainExtent.width, 400u);
				EXPECT_EQ(state().swapchainExtent.height, 300u);
				EXPECT_EQ(state().viewportRect[2], 400);
				EXPECT_TRUE(state().deferredDestructions.empty());
			};

			EXPECT_EQ(runApplication(), 0);

			// Start-up presents once before the first frame; a frame whose surface went out of date
			// on the resize may be dropped.
			EXPECT_GE(presentedAtShutdown, 600u);
			// With a quit in frame 600 the start-up present and the frames give at most 601, and
			// one frame dropped on the resize leaves 600, the lower bound.
			EXPECT_LE(presentedAtShutdown, std::uint64_t(run.frames) + 1);
			// Exactly one entry: the handler hears of the change to 400 x 300, but not of the
			// initial size.
			EXPECT_EQ(run.resizes, (std::vector<std::pair<int, int>>{{400, 300}}));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Vulkan device ready"));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Vulkan swap chain created: 320x200, "));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Vulkan swap chain created: 400x300, "));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Renderer: Vulkan"));
			EXPECT_EQ(log.count(TraceLevel::Error), 0u);
			EXPECT_EQ(log.count(TraceLevel::Fatal), 0u);
			EXPECT_EQ(VulkanTesting::validationErrors(log), std::vector<std::string>{});

			// The timestamps filled the statistics' GPU section: published already, or in the window being accumulated.
			bool gpu = false;
			const FrameStatistics::Published& published = FrameStatistics::GetPublished();
			for (std::uint32_t i = 0; i < published.sectionCount; i++) {
				gpu = gpu || std::string(published.sections[i].name) == "GPU";
			}
			std::uint32_t count = 0;
			// The sections still being accumulated are searched as well, because the run may end
			// before they are published. Here a section counts only with at least one sample,
			// since its name alone would not show that a time was measured.
			const FrameStatistics::Section* sections = FrameStatistics::GetSections(count);
			for (std::uint32_t i = 0; i < count; i++) {
				gpu = gpu || (std::string(sections[i].name) == "GPU" && sections[i].count > 0);
			}
			EXPECT_TRUE(gpu);

			// Shutdown destroyed the device with the window.
			EXPECT_EQ(state().device, VK_NULL_HANDLE);
			EXPECT_EQ(state().instance, VK_NULL_HANDLE);
			EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
		});
	}

	TEST_F(VulkanWindowSurfaceTest, WithoutAUsableDriverTheProgramRunsUntilAskedToQuit)
	{
		SdlTesting::runInFreshProcess("no driver", [] {
			Testing::LogCapture log;
			run = RunScript{};
			run.beginFrame = [](int frame) {
				if (frame == 30) {
					// The request goes through SDL's event queue instead of Quit(), which shows
					// that events are still polled when there is no device. The limit of 300
					// frames keeps a lost event from running the process forever.
					SDL_Event event{};
					event.type = SDL_QUIT;
					SDL_PushEvent(&event);
				} else if (frame > 300) {
					ADD_FAILURE() << "the quit request was not heard";
					GetApplication().Quit();
				}
			};

			EXPECT_EQ(runApplication(), 0);
			// The request is heard with the next frame's events; that frame still runs.
			EXPECT_EQ(run.frames, 31);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Failed to create the Vulkan device and swap chain"));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Core components initialized"));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Application is shutting down"));
			// All 31 frames ran their handler, yet none reached a screen.
			EXPECT_EQ(state().presentedFrames, 0u);
		}, {"VK_ICD_FILENAMES=/nonexistent/icd.json"});
	}
}
