// The application's lifecycle, run loop, events and signals. There is one application per process,
// so every run happens in a child process: a test handler scripted by the test logs what it is
// called with, and the child checks the order of those lines among the engine's own.

#include "Vorn/Backends/SdlTestSupport.h"

#include <Shared/Base/TraceLogger.h>
#include <Vorn/AppConfiguration.h>
#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Base/Clock.h>
#include <Vorn/Base/FrameTimer.h>
#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/IGfxDevice.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/ServiceLocator.h>
#include <Vorn/Graphics/Viewport.h>
#include <Vorn/Input/IInputEventHandler.h>
#include <Vorn/Input/IInputManager.h>
#include <Vorn/MainApplication.h>

#include <Support/TestSupport.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <new>
#include <string>
#include <thread>
#include <vector>

using namespace Vorn;
using Haxel::TraceLevel;
using Vorn::Backends::SdlGfxDevice;

namespace
{
	/** What the test handler does, set by each test before its child is forked. */
	struct Script
	{
		// Runs after the handler has put its own values into the configuration, so whatever a test
		// sets here wins over the 320 by 200 window and the other defaults. A test that leaves
		// this or another hook empty gets the handler's plain behaviour.
		std::function<void(AppConfiguration&)> preInitialize;
		std::function<void()> initialize;
		/** Called in OnBeginFrame() with the frame's number, from 1. */
		std::function<void(int)> beginFrame;
		// Called from OnShutdown(), which also comes when start-up was broken off, so a script
		// must not take for granted that a window or a scene exists.
		std::function<void()> shutdown;
		/** Called in OnSuspend(). */
		std::function<void()> suspend;
		/** The HookingHandler's answer to a quit request. */
		std::function<bool()> quitRequest;
		/** The handler calls Quit() in this frame's OnBeginFrame(); 0 = never. */
		int quitAtFrame = 0;
	};
	// Global because the application makes the handler itself through a factory without arguments,
	// which leaves no place to pass a script in. A child works on its own copy of this and of
	// `seen`: what a child changes reaches neither the parent nor the next child.
	Script script;

	/** What the handler saw, for the checks after the run (in the same child). */
	struct Seen
	{
		// Raised at the very start of OnBeginFrame(), so during a frame it is that frame's number,
		// from 1. That is why a quitAtFrame of 0 matches no frame.
		int frames = 0;
		// Compared with `frames` to tell whether the last frame was completed, and whether the
		// scene phases ran at all: without a scene graph it stays 0 while `frames` goes on
		// counting.
		int endFrames = 0;
		int postRenders = 0;
		int drawViewports = 0;
		// Raised before the script is asked for its answer, so during the first request it already
		// reads 1.
		int quitRequests = 0;
		std::vector<std::pair<int, int>> resizes;
		// One entry per frame, taken before the script runs. The difference of two neighbours is
		// the interval between frame starts, so n frames give n - 1 intervals.
		std::vector<TimeStamp> frameStarts;
	};
	Seen seen;

	/** Logs each lifecycle hook as "Handler: <hook>"; overrides none of the hooks that are skipped when not overridden. */
	class TestHandler : public IAppEventHandler, public IInputEventHandler
	{
	public:
		static std::unique_ptr<IAppEventHandler> Create()
		{
			// The constructor is protected, which std::make_unique could not call, hence the plain
			// `new` inside the class.
			return Adopt(std::unique_ptr<TestHandler>(new TestHandler()));
		}

		// Adopt() leaves a raw pointer to this object with the input manager, which has to go
		// before the object does. The comparison keeps a handler that has already been replaced
		// from unregistering its successor.
		~TestHandler() override
		{
			if (IInputManager::GetHandler() == this) {
				IInputManager::SetHandler(nullptr);
			}
		}

		void OnPreInitialize(AppConfiguration& config) override
		{
			LOGI("Handler: OnPreInitialize");
			// Several tests count on exactly this size: the viewport and camera checks, and the
			// resize test, which reports 320 by 200 as a size that changes nothing.
			config.resolution = AppConfiguration::Size{320, 200};
			config.windowTitle = "Application test";
			config.withVSync = false;
			if (script.preInitialize) {
				script.preInitialize(config);
			}
		}
		void OnInitialize() override
		{
			LOGI("Handler: OnInitialize");
			if (script.initialize) {
				script.initialize();
			}
		}
		// The order matters: the count goes up first so that the log line, the script and the quit
		// check agree on the frame's number, and the time is taken before the script can use any
		// up.
		void OnBeginFrame() override
		{
			seen.frames++;
			seen.frameStarts.push_back(TimeStamp::Now());
			LOGI("Handler: frame {}", seen.frames);
			if (script.beginFrame) {
				script.beginFrame(seen.frames);
			}
			// Quit() does not cut the frame short. With quitAtFrame = 3 the log shows frames 1 to
			// 3, and OnEndFrame() has been called three times as well.
			if (seen.frames == script.quitAtFrame) {
				GetApplication().Quit();
			}
		}
		void OnEndFrame() override
		{
			seen.endFrames++;
		}
		void OnResizeWindow(int width, int height) override
		{
			seen.resizes.emplace_back(width, height);
		}
		void OnShutdown() override
		{
			LOGI("Handler: OnShutdown");
			if (script.shutdown) {
				script.shutdown();
			}
		}
		void OnSuspend() override
		{
			LOGI("Handler: OnSuspend");
			if (script.suspend) {
				script.suspend();
			}
		}
		void OnResume() override
		{
			LOGI("Handler: OnResume");
		}

	protected:
		TestHandler() = default;

		/** Makes `handler` the input handler and records, from its own class, which hooks it overrides. */
		template<class THandler>
		static std::unique_ptr<IAppEventHandler> Adopt(std::unique_ptr<THandler> handler)
		{
			// Both calls need the handler while its static type is still THandler. Once it is
			// returned as a pointer to IAppEventHandler, the class whose overrides are to be
			// recorded can no longer be read from the type.
			IAppEventHandler::RecordOverrides(*handler);
			IInputEventHandler::RecordOverrides(*handler);
			// The input manager gets a plain pointer; ownership goes to the caller with the
			// returned unique_ptr, and the destructor takes the registration back.
			IInputManager::SetHandler(handler.get());
			return handler;
		}
	};

	/** Also overrides the hooks that are called only when overridden. */
	class HookingHandler final : public TestHandler
	{
	public:
		// Hides TestHandler::Create() so that Adopt() is instantiated for HookingHandler. Through
		// the base class's maker the three hooks below would not be on record as overridden.
		static std::unique_ptr<IAppEventHandler> Create()
		{
			return Adopt(std::unique_ptr<HookingHandler>(new HookingHandler()));
		}

		void OnPostRender() override
		{
			seen.postRenders++;
		}
		void OnDrawViewport(Viewport& viewport) override
		{
			(void)viewport;
			seen.drawViewports++;
		}
		bool OnQuitRequest() override
		{
			seen.quitRequests++;
			LOGI("Handler: OnQuitRequest");
			// Without a scripted answer the request is granted, so a test that does not care about
			// quit requests can still be closed.
			return script.quitRequest ? script.quitRequest() : true;
		}
	};

	/** Starts the application as the program entry does and runs it to its end; returns Run()'s status. */
	int runApplication(CreateAppEventHandlerDelegate create = &TestHandler::Create, std::vector<std::string> arguments = {"zelk2"}, bool* initialized = nullptr)
	{
		// The pointers lead into the strings of `arguments`, which is passed by value and
		// therefore lives until Run() has returned. The strings must not be changed after this
		// loop, as that could move their text.
		std::vector<char*> argv;
		for (std::string& argument : arguments) {
			argv.push_back(argument.data());
		}
		// Ends the array with a null pointer as the argv of main() does. It is not counted: argc
		// comes from `arguments`, so {"zelk2"} gives an argc of 1 and an array of two pointers.
		argv.push_back(nullptr);
		MainApplication& application = GetMainApplication();
		const bool result = application.Init(create, int(arguments.size()), argv.data());
		if (initialized != nullptr) {
			*initialized = result;
		}
		// Run() is called even when Init() has failed, because the shutdown happens in there too.
		// The status is then 1; after a normal end, or a quit during start-up, it is 0.
		return application.Run();
	}

	// These are compared with whole messages, so they must match the engine's wording to the
	// letter. If a message is reworded in the engine, its line drops out of lifecycle() and the
	// order checks fail.
	const char* const EngineMilestones[] = {
		"Core components initialized",
		"IAppEventHandler::OnShutdown() invoked",
		"Rendering resources disposed",
		"Application is shutting down",
		"Unregistering all services",
		"IAppEventHandler::OnSuspend() invoked",
		"IAppEventHandler::OnResume() invoked",
		"Received interrupt signal to shut down the application",
		"Received termination signal to shut down the application",
	};

	/** The handler's lines and the engine's milestones, in the order they were logged. */
	std::vector<std::string> lifecycle(const Testing::LogCapture& log)
	{
		std::vector<std::string> result;
		for (const Testing::LogRecord& record : log.records()) {
			// rfind() with position 0 can match at the very start only, which makes it a prefix
			// test: a message that mentions "Handler: " further on is not kept for that reason.
			bool keep = (record.message.rfind("Handler: ", 0) == 0);
			for (const char* milestone : EngineMilestones) {
				keep = keep || record.message == milestone;
			}
			if (keep) {
				result.push_back(record.message);
			}
		}
		return result;
	}

	// Builds the lines TestHandler logs for frames 1 to `count`: frameLines(2) gives "Handler:
	// frame 1" and "Handler: frame 2", and a count of 0 gives an empty list.
	std::vector<std::string> frameLines(int count)
	{
		std::vector<std::string> result;
		for (int i = 1; i <= count; i++) {
			result.push_back("Handler: frame " + std::to_string(i));
		}
		return result;
	}

	// Joins the lists in the order given, so an expected log can be written as start-up lines,
	// frame lines and shutdown lines.
	std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts)
	{
		std::vector<std::string> result;
		for (const auto& part : parts) {
			result.insert(result.end(), part.begin(), part.end());
		}
		return result;
	}

	/**
		The run loop's clock in the tests that look at frame times: it moves on by one step at every
		read, whatever the machine is doing, so frame times are those the loop itself measures out.
		A step is 20 microseconds.
	*/
	std::atomic<std::uint64_t> steppedTicks{0};

	// One fifty-thousandth of a second in clock ticks. With a frequency of 1,000,000,000 this is
	// 20,000 ticks. The division is in whole numbers, so a frequency below 50,000 would give a
	// step of 0 and a clock that stands still.
	std::uint64_t clockStep()
	{
		return Clock::Get().GetFrequency() / 50'000;
	}

	// fetch_add() returns the value from before the addition, so the step is added once more to
	// return the new time: with steps of 20,000 the first reads give 20,000 and 40,000. Being
	// atomic, it gives two threads reading at once different times. Relaxed order is enough, as no
	// other data depends on the counter.
	std::uint64_t steppingClock()
	{
		return steppedTicks.fetch_add(clockStep(), std::memory_order_relaxed) + clockStep();
	}

	/** Lets the stepping clock skip `seconds`, as if that long had passed between two reads. */
	void advanceClock(float seconds)
	{
		// The product is worked out in float and so is exact to about seven digits, which is
		// plenty for a jump of seconds but not for one of single ticks.
		steppedTicks.fetch_add(std::uint64_t(seconds * float(Clock::Get().GetFrequency())), std::memory_order_relaxed);
	}

	float toMilliseconds(TimeStamp span)
	{
		return span.Seconds() * 1000.0f;
	}

	/** Pushes a window event of the application's window. */
	void pushWindowEvent(std::uint8_t type, int data1 = 0, int data2 = 0)
	{
		SDL_Event event{};
		event.type = SDL_WINDOWEVENT;
		event.window.event = type;
		// The event names the window by its ID, so the window must be open when this is called,
		// that is, from within a run with graphics.
		event.window.windowID = SDL_GetWindowID(SdlGfxDevice::windowHandle());
		event.window.data1 = data1;
		event.window.data2 = data2;
		// SDL copies the event into its queue, so the local variable may go. The application sees
		// it when its loop next reads events, not during this call.
		SDL_PushEvent(&event);
	}

	class ApplicationTest : public ::testing::Test
	{
	protected:
		// Runs in the parent before each test, so that no hook from an earlier test is carried
		// into a new child. It runs once per test, not once per case of a test that loops over a
		// table.
		void SetUp() override
		{
			script = Script{};
			seen = Seen{};
		}

		/** Runs `body` in a child on the test run's X server. */
		static void inWindowedChild(const std::function<void()>& body, std::vector<std::string> env = {})
		{
			SdlTesting::useX11();
			SdlTesting::runInChild(body, std::move(env));
		}

		/** Runs `body` in a child that has no display at all: opening a window there would fail. */
		static void inHeadlessChild(const std::function<void()>& body)
		{
			// The bare name takes DISPLAY out of the child's environment. Naming the x11 driver as
			// well keeps SDL from turning to another video driver that could do without a display.
			SdlTesting::runInChild(body, {"DISPLAY", "SDL_VIDEODRIVER=x11"});
		}
	};

	TEST_F(ApplicationTest, LifecycleWithAWindowRunsInOrder)
	{
		inWindowedChild([]() {
			Testing::LogCapture log;
			script.quitAtFrame = 3;
			// The checks are made in frame 1, when start-up is complete and nothing has been
			// released yet. An ASSERT that fails in here leaves just this lambda; the run itself
			// goes on to frame 3.
			script.beginFrame = [](int frame) {
				if (frame != 1) {
					return;
				}
				Application& application = GetApplication();
				ASSERT_NE(application.GetGfxDevice(), nullptr);
				EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
				EXPECT_STREQ(SDL_GetWindowTitle(SdlGfxDevice::windowHandle()), "Application test");
				EXPECT_EQ(application.GetGfxDevice()->width(), 320);
				EXPECT_EQ(application.GetGfxDevice()->height(), 200);
				ASSERT_NE(application.GetScreenViewport(), nullptr);
				EXPECT_EQ(application.GetScreenViewport()->GetType(), Viewport::Type::Screen);
				EXPECT_EQ(application.GetScreenViewport()->GetWidth(), 320);
				// The viewport shows the application's own scene: both hand out the same root
				// node, not two equal ones.
				EXPECT_EQ(application.GetScreenViewport()->GetRootNode(), application.GetRootNode());
				ASSERT_NE(RenderResources::GetDefaultCamera(), nullptr);
				EXPECT_EQ(RenderResources::GetDefaultCamera()->GetProjectionValues().right, 320.0f);
				EXPECT_NE(application.GetInputManager(), nullptr);
				EXPECT_NE(application.GetFrameTimer(), nullptr);
			};

			EXPECT_EQ(runApplication(), 0);

			// The handler's OnShutdown() comes before the rendering resources are disposed of, so
			// a handler can still use them there. The engine's own line about a hook follows the
			// handler's, as it is logged once the hook has returned.
			EXPECT_EQ(lifecycle(log), concat({{"Handler: OnPreInitialize", "Core components initialized", "Handler: OnInitialize"}, frameLines(3),
				{"Handler: OnShutdown", "IAppEventHandler::OnShutdown() invoked", "Rendering resources disposed", "Application is shutting down",
					"Unregistering all services"}}));
			EXPECT_EQ(seen.endFrames, 3);
			// The two escapes are the UTF-8 bytes of a superscript two. The space after them
			// matters: a hex escape takes in all hex digits that follow it.
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Zelk\xc2\xb2 Solvane v3.9.0 (SDL2) initializing..."));
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Creating rendering resources..."));
			// The size itself depends on the machine, so the check covers the fixed part of the
			// message.
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Current thread stack size: "));

			// Shutdown released the devices and left the logger; the screen viewport stays until exit.
			Application& application = GetApplication();
			// The application object outlives its run, so its accessors may still be called here
			// and return null for what has been released.
			EXPECT_EQ(application.GetGfxDevice(), nullptr);
			EXPECT_EQ(application.GetInputManager(), nullptr);
			EXPECT_EQ(application.GetFrameTimer(), nullptr);
			EXPECT_EQ(application.GetRootNode(), nullptr);
			EXPECT_EQ(application.GetAppEventHandler(), nullptr);
			EXPECT_NE(application.GetScreenViewport(), nullptr);
			EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
			EXPECT_EQ(RenderResources::GetBuffersManager(), nullptr);
			// Cleared by the test handler's destructor, which shows that the shutdown has
			// destroyed the handler and not merely let go of it.
			EXPECT_EQ(IInputManager::GetHandler(), nullptr);
			EXPECT_FALSE(Haxel::TraceLogger::IsInitialized());
		});
	}

	TEST_F(ApplicationTest, HeadlessRunsWithoutWindowOrVideo)
	{
		inHeadlessChild([]() {
			Testing::LogCapture log;
			script.quitAtFrame = 3;
			script.preInitialize = [](AppConfiguration& config) {
				config.withGraphics = false;
				config.withAudio = false;
			};
			script.initialize = []() {
				EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
				EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
				// There is a device object even without graphics, so code that asks for it needs
				// no special case. It reports a drawable width of 0 and no full screen.
				const IGfxDevice* device = GetApplication().GetGfxDevice();
				ASSERT_NE(device, nullptr);
				EXPECT_EQ(device->drawableWidth(), 0);
				EXPECT_FALSE(device->isFullScreen());
				EXPECT_NE(GetApplication().GetInputManager(), nullptr);
				EXPECT_NE(GetApplication().GetRootNode(), nullptr);
				ASSERT_NE(GetApplication().GetScreenViewport(), nullptr);
				EXPECT_EQ(GetApplication().GetScreenViewport()->GetRootNode(), GetApplication().GetRootNode());
				EXPECT_EQ(RenderResources::GetBuffersManager(), nullptr);
			};

			EXPECT_EQ(runApplication(), 0);

			// The same order as with a window, except for the line about disposed rendering
			// resources: without graphics there were none, as the missing buffers manager in
			// OnInitialize() shows.
			EXPECT_EQ(lifecycle(log), concat({{"Handler: OnPreInitialize", "Core components initialized", "Handler: OnInitialize"}, frameLines(3),
				{"Handler: OnShutdown", "IAppEventHandler::OnShutdown() invoked", "Application is shutting down", "Unregistering all services"}}));
			EXPECT_EQ(seen.endFrames, 3) << "the scene phases run without graphics too";
			EXPECT_TRUE(log.contains(TraceLevel::Info, "Zelk\xc2\xb2 Solvane v3.9.0 initializing..."));
			EXPECT_FALSE(log.contains("(SDL2)"));
			EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
		});
	}

	// OnBeginFrame() belongs to the loop itself, OnEndFrame() to the scene phases. With the scene
	// graph turned off, three frames therefore begin and no OnEndFrame() arrives.
	TEST_F(ApplicationTest, WithoutTheSceneGraphThereIsNoSceneAndNoScenePhase)
	{
		inHeadlessChild([]() {
			script.quitAtFrame = 3;
			script.preInitialize = [](AppConfiguration& config) {
				config.withGraphics = false;
				config.withScenegraph = false;
			};
			script.initialize = []() {
				EXPECT_EQ(GetApplication().GetRootNode(), nullptr);
				EXPECT_EQ(GetApplication().GetScreenViewport(), nullptr);
			};
			EXPECT_EQ(runApplication(), 0);
			EXPECT_EQ(seen.frames, 3);
			EXPECT_EQ(seen.endFrames, 0);
		});
	}

	TEST_F(ApplicationTest, TheDefaultWindowIsADesktopFullScreenWindow)
	{
		inWindowedChild([]() {
			script.quitAtFrame = 1;
			script.preInitialize = [](AppConfiguration& config) {
				// Puts the configuration's own default size back in place of the 320 by 200 that
				// the handler has just set; this is what leads to the full screen window.
				config.resolution = AppConfiguration::Size{};
			};
			script.initialize = []() {
				const IGfxDevice* device = GetApplication().GetGfxDevice();
				EXPECT_TRUE(device->isFullScreen());
				// SDL_WINDOW_FULLSCREEN_DESKTOP consists of two bits, one of which is
				// SDL_WINDOW_FULLSCREEN. Comparing with the whole value tells the desktop mode
				// from an exclusive full screen mode, which a test for non-zero would let pass.
				EXPECT_EQ(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_FULLSCREEN_DESKTOP, std::uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
				SDL_DisplayMode desktop;
				ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
				EXPECT_EQ(device->width(), desktop.w);
				EXPECT_EQ(device->height(), desktop.h);
			};
			EXPECT_EQ(runApplication(), 0);
		});
	}

	TEST_F(ApplicationTest, QuitDuringPreInitializationShutsDownWithoutInitializing)
	{
		inWindowedChild([]() {
			Testing::LogCapture log;
			script.preInitialize = [](AppConfiguration&) {
				GetApplication().Quit();
			};

			// Starts out as the opposite of what is expected, so that the check below passes only
			// if Init() has returned true.
			bool initialized = false;
			EXPECT_EQ(runApplication(&TestHandler::Create, {"zelk2"}, &initialized), 0);
			EXPECT_TRUE(initialized) << "a quit is no failure";

			// OnShutdown() is called though OnInitialize() was not, so a handler must be able to
			// shut down without having been initialized.
			EXPECT_EQ(lifecycle(log), (std::vector<std::string>{"Handler: OnPreInitialize", "Handler: OnShutdown", "IAppEventHandler::OnShutdown() invoked",
										  "Rendering resources disposed", "Application is shutting down", "Unregistering all services"}));
			EXPECT_EQ(seen.frames, 0);
			EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u) << "no window was opened";
			EXPECT_FALSE(log.contains("initializing..."));
		});
	}

	TEST_F(ApplicationTest, StartupStopsWhenNoWindowCanBeOpened)
	{
		// The environment is that of the headless child, but graphics stay turned on, so the
		// application needs a window that it cannot get.
		SdlTesting::runInChild([]() {
			Testing::LogCapture log;
			bool initialized = true;
			EXPECT_EQ(runApplication(&TestHandler::Create, {"zelk2"}, &initialized), 1);
			EXPECT_FALSE(initialized);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Cannot start without a window and its rendering context"));
			// A failed start takes the same way out as a normal end: the handler is told, then
			// resources and services go. "Core components initialized" is missing, as start-up did
			// not get that far.
			EXPECT_EQ(lifecycle(log), (std::vector<std::string>{"Handler: OnPreInitialize", "Handler: OnShutdown", "IAppEventHandler::OnShutdown() invoked",
										  "Rendering resources disposed", "Application is shutting down", "Unregistering all services"}));
			EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
		}, {"DISPLAY", "SDL_VIDEODRIVER=x11"});
	}

	// A null factory and a factory that returns null must end alike: status 1 and a fatal message
	// before the start-up banner is logged. The shutdown still runs, down to closing the logger.
	TEST_F(ApplicationTest, StartupWithoutAHandlerFailsBeforeAnyDevice)
	{
		const struct
		{
			const char* name;
			CreateAppEventHandlerDelegate create;
		} cases[] = {
			{"no factory", nullptr},
			{"a factory that makes nothing", []() -> std::unique_ptr<IAppEventHandler> { return nullptr; }},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			inHeadlessChild([&]() {
				Testing::LogCapture log;
				bool initialized = true;
				EXPECT_EQ(runApplication(c.create, {"zelk2"}, &initialized), 1);
				EXPECT_FALSE(initialized);
				EXPECT_TRUE(log.contains(TraceLevel::Fatal, "No application event handler was created; the application cannot start"));
				EXPECT_FALSE(log.contains("initializing..."));
				EXPECT_TRUE(log.contains(TraceLevel::Info, "Application is shutting down"));
				EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
				EXPECT_FALSE(Haxel::TraceLogger::IsInitialized());
			});
		}
	}

	// The program's name is left out of the configuration's arguments, and the others keep their
	// order. An empty argument is kept as an empty view: {"zelk2", "", "--server"} gives two
	// views, not one.
	TEST_F(ApplicationTest, ArgumentsBecomeNullTerminatedViews)
	{
		const struct
		{
			std::vector<std::string> arguments;
			std::vector<std::string> expected;
		} cases[] = {
			{{"zelk2", "a", "b"}, {"a", "b"}},
			{{"zelk2"}, {}},
			{{"zelk2", "", "--server"}, {"", "--server"}},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.arguments.size());
			inHeadlessChild([&]() {
				script.preInitialize = [&](AppConfiguration& config) {
					ASSERT_EQ(config.argv.size(), c.expected.size());
					for (std::size_t i = 0; i < c.expected.size(); i++) {
						EXPECT_EQ(std::string(config.argv[i].data(), config.argv[i].size()), c.expected[i]);
						EXPECT_TRUE(config.argv[i].isNullTerminated());
						// Reads the character just behind the view, which is not part of its size.
						// That is allowed because the view is null-terminated, and it lets the
						// text be handed to C functions without a copy.
						EXPECT_EQ(config.argv[i].data()[config.argv[i].size()], '\0');
					}
					// Ends the run before any device is opened. The configuration still asks for
					// graphics, so without this Init() would go on to open a window, which cannot
					// work in this child.
					GetApplication().Quit();
				};
				EXPECT_EQ(runApplication(&TestHandler::Create, c.arguments), 0);
			});
		}
	}

	TEST_F(ApplicationTest, FrameLimitStartsEachFrameASixtiethOfASecondAfterTheLast)
	{
		// How well the limiter keeps to real time on an idle machine is measured by FrameLimiterBenchmark.
		for (const bool withGraphics : {true, false}) {
			SCOPED_TRACE(withGraphics ? "windowed" : "headless");
			auto body = [withGraphics]() {
				// Set before the application starts, so that all times in the run come from the
				// same clock. A mixture of stepped and real times would make the intervals
				// meaningless.
				Clock::SetCounterSource(&steppingClock);
				script.preInitialize = [withGraphics](AppConfiguration& config) {
					config.frameLimit = 60;
					config.withGraphics = withGraphics;
					config.withAudio = false;
				};
				script.quitAtFrame = 20;
				EXPECT_EQ(runApplication(), 0);
				Clock::SetCounterSource(nullptr);

				ASSERT_EQ(seen.frameStarts.size(), 20u);
				const float frame = 1000.0f / 60.0f;
				// 20 frames give 19 intervals, so the loop starts at 1. Each must lie between
				// 16.67 and 17.67 milliseconds. The millisecond of room is 50 clock steps of 0.02
				// milliseconds each.
				for (std::size_t i = 1; i < seen.frameStarts.size(); i++) {
					const float interval = toMilliseconds(seen.frameStarts[i] - seen.frameStarts[i - 1]);
					// Never early; late only by the few clock reads of a frame that does nothing.
					EXPECT_GE(interval, frame) << "frame " << i;
					EXPECT_LT(interval, frame + 1.0f) << "frame " << i;
				}
			};
			if (withGraphics) {
				inWindowedChild(body);
			} else {
				inHeadlessChild(body);
			}
		}
	}

	// Both ways of asking the program to close, SDL's quit event and the window's close button,
	// must lead to the same question to the handler, and the outcome must depend on the handler
	// and not on the way.
	TEST_F(ApplicationTest, AQuitRequestAsksTheInputHandler)
	{
		const struct
		{
			const char* name;
			bool closeWindow;
			bool hooking;
			int frames;
			int quitRequests;
		} cases[] = {
			// Refused once: the program goes on until the second request, after which one more frame runs.
			{"quit event, refused once", false, true, 6, 2},
			{"close button, refused once", true, true, 6, 2},
			// A handler that does not override OnQuitRequest() is not asked: the first request quits.
			{"quit event, default handler", false, false, 3, 0},
			{"close button, default handler", true, false, 3, 0},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			inWindowedChild([&]() {
				// The counter has gone up before this is called. The first request sees 1 and is
				// refused, the second sees 2 and is granted.
				script.quitRequest = []() { return seen.quitRequests > 1; };
				script.beginFrame = [&](int frame) {
					// An event pushed in frame n takes effect after frame n + 1. With the default
					// handler the request of frame 2 ends the run at 3 frames; when that one is
					// refused, the request of frame 5 ends it at 6.
					if (frame == 2 || frame == 5) {
						if (c.closeWindow) {
							pushWindowEvent(SDL_WINDOWEVENT_CLOSE);
						} else {
							SDL_Event event{};
							event.type = SDL_QUIT;
							SDL_PushEvent(&event);
						}
					}
					ASSERT_LT(frame, 20);
				};
				EXPECT_EQ(runApplication(c.hooking ? &HookingHandler::Create : &TestHandler::Create), 0);
				EXPECT_EQ(seen.frames, c.frames);
				EXPECT_EQ(seen.quitRequests, c.quitRequests);
			});
		}
	}

	TEST_F(ApplicationTest, SystemEventsWarnOfLowMemoryAndTerminateWithoutAsking)
	{
		inWindowedChild([]() {
			Testing::LogCapture log;
			// Would refuse any request. If the termination event were passed on as a quit request,
			// the run would go on past frame 4 and quitRequests would not be 0.
			script.quitRequest = []() { return false; };
			script.beginFrame = [](int frame) {
				SDL_Event event{};
				// SDL_FIRSTEVENT stands for "push nothing" here. Frame 2 sends the memory warning,
				// which must not end the run, and frame 3 the termination, after which one more
				// frame runs.
				event.type = (frame == 2 ? SDL_APP_LOWMEMORY : frame == 3 ? SDL_APP_TERMINATING : SDL_FIRSTEVENT);
				if (event.type != SDL_FIRSTEVENT) {
					SDL_PushEvent(&event);
				}
				ASSERT_LT(frame, 20);
			};
			EXPECT_EQ(runApplication(&HookingHandler::Create), 0);
			// The system's termination is not the user's quit request: the handler is not asked.
			EXPECT_EQ(seen.frames, 4);
			EXPECT_EQ(seen.quitRequests, 0);
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "The system is running low on memory"));
		});
	}

	TEST_F(ApplicationTest, HooksCalledOnlyWhenOverriddenAreCalledEveryFrame)
	{
		// The handlers' makers recorded which hooks they override.
		EXPECT_TRUE(IAppEventHandler::IsDefault(TestHandler::Create().get(), &IAppEventHandler::OnPostRender));
		// These checks run in the parent and start no application. Each handler is a temporary
		// that lives to the end of its statement, long enough for IsDefault(), and then takes
		// itself out of the input manager.
		EXPECT_TRUE(IAppEventHandler::IsDefault(TestHandler::Create().get(), &IAppEventHandler::OnDrawViewport));
		EXPECT_FALSE(IAppEventHandler::IsDefault(HookingHandler::Create().get(), &IAppEventHandler::OnPostRender));
		EXPECT_FALSE(IAppEventHandler::IsDefault(HookingHandler::Create().get(), &IAppEventHandler::OnDrawViewport));
		// The counterpart to the two checks above: TestHandler does override OnBeginFrame(), so
		// IsDefault() must tell its hooks apart and not give one answer for the whole class.
		EXPECT_FALSE(IAppEventHandler::IsDefault(TestHandler::Create().get(), &IAppEventHandler::OnBeginFrame));

		inWindowedChild([]() {
			script.quitAtFrame = 4;
			EXPECT_EQ(runApplication(&HookingHandler::Create), 0);
			EXPECT_EQ(seen.postRenders, 4);
			// Equal to the number of frames because just one viewport, the screen's, is drawn in
			// this run.
			EXPECT_EQ(seen.drawViewports, 4);
		});
	}

	TEST_F(ApplicationTest, AResizeUpdatesTheScreenViewportAndTellsTheHandler)
	{
		inWindowedChild([]() {
			script.beginFrame = [](int frame) {
				if (frame == 2) {
					// The size the screen viewport has already: nothing to tell.
					pushWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, 320, 200);
				} else if (frame == 4) {
					// By now the event of frame 2 has been handled. Nothing recorded means that
					// the application compares sizes and does not pass on a change to the size it
					// already has.
					EXPECT_TRUE(seen.resizes.empty());
					// Unlike the pushed event, this resizes the real window through the X server,
					// which answers in its own time. The frames that follow therefore wait for the
					// new size, and give up after frame 600.
					SDL_SetWindowSize(SdlGfxDevice::windowHandle(), 400, 300);
				} else if (!seen.resizes.empty() || frame > 600) {
					GetApplication().Quit();
				}
			};
			// The checks are made in OnShutdown() because the device and the render resources
			// still exist there. After runApplication() has returned, they are gone.
			script.shutdown = []() {
				ASSERT_EQ(seen.resizes, (std::vector<std::pair<int, int>>{{400, 300}}));
				const Viewport* screen = GetApplication().GetScreenViewport();
				EXPECT_EQ(screen->GetWidth(), 400);
				EXPECT_EQ(screen->GetHeight(), 300);
				EXPECT_EQ(screen->GetViewportRect().W, 400);
				EXPECT_EQ(screen->GetViewportRect().H, 300);
				EXPECT_EQ(RenderResources::GetDefaultCamera()->GetProjectionValues().right, 400.0f);
				EXPECT_EQ(RenderResources::GetDefaultCamera()->GetProjectionValues().bottom, 300.0f);
				EXPECT_EQ(GetApplication().GetGfxDevice()->width(), 400);
				EXPECT_EQ(GetApplication().GetGfxDevice()->drawableHeight(), 300);
			};
			EXPECT_EQ(runApplication(), 0);
		});
	}

	TEST_F(ApplicationTest, LosingTheFocusSuspendsWithAutoSuspension)
	{
		inWindowedChild([]() {
			Testing::LogCapture log;
			Clock::SetCounterSource(&steppingClock);
			// A negative start value makes the check at the end fail if frame 3 is not reached and
			// no duration is ever stored.
			float firstFrameAfterResume = -1.0f;
			script.preInitialize = [](AppConfiguration& config) {
				config.withAudio = false;
			};
			script.beginFrame = [&](int frame) {
				Application& application = GetApplication();
				if (frame == 2) {
					// Turned on before the focus is lost, as the suspension is tied to this
					// setting. The event is handled after frame 2, so OnSuspend() comes between
					// frames 2 and 3.
					application.SetAutoSuspension(true);
					pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
				} else if (frame == 3) {
					EXPECT_FALSE(application.IsSuspended());
					EXPECT_TRUE(application.HasFocus());
					// The value is in seconds. It is read in the first frame after the suspension,
					// the one that would contain the ten seconds if the timer had gone on
					// counting.
					firstFrameAfterResume = application.GetFrameTimer()->GetLastFrameDuration();
					application.Quit();
				}
			};
			script.suspend = []() {
				// A long suspension; suspended, the loop waits for the next event, and this one gives
				// the focus back.
				advanceClock(10.0f);
				// Has to be pushed from within OnSuspend(): once the loop is waiting, no further
				// frame begins in which the script could push anything.
				pushWindowEvent(SDL_WINDOWEVENT_FOCUS_GAINED);
			};
			EXPECT_EQ(runApplication(), 0);
			Clock::SetCounterSource(nullptr);

			EXPECT_EQ(lifecycle(log), concat({{"Handler: OnPreInitialize", "Core components initialized", "Handler: OnInitialize"}, frameLines(2),
				{"Handler: OnSuspend", "IAppEventHandler::OnSuspend() invoked", "Handler: OnResume", "IAppEventHandler::OnResume() invoked",
					"Handler: frame 3", "Handler: OnShutdown", "IAppEventHandler::OnShutdown() invoked", "Rendering resources disposed",
					"Application is shutting down", "Unregistering all services"}}));
			// The ten seconds of the suspension are no frame time.
			EXPECT_GE(firstFrameAfterResume, 0.0f);
			// 0.01 seconds are 500 steps of the clock: ample for a frame that does nothing, yet a
			// thousandth of the ten seconds skipped.
			EXPECT_LT(firstFrameAfterResume, 0.01f);
		});
	}

	// A signal takes effect sooner than a quit event: raised in frame 3, it ends the run after
	// that same frame, without another one.
	TEST_F(ApplicationTest, ATerminationSignalEndsTheLoopAfterTheCurrentFrame)
	{
		const struct
		{
			int signal;
			const char* message;
		} cases[] = {
			{SIGINT, "Received interrupt signal to shut down the application"},
			{SIGTERM, "Received termination signal to shut down the application"},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.signal);
			inHeadlessChild([&]() {
				Testing::LogCapture log;
				script.preInitialize = [](AppConfiguration& config) {
					config.withGraphics = false;
				};
				script.beginFrame = [&](int frame) {
					if (frame == 3) {
						EXPECT_FALSE(Application::IsTerminationRequested());
						// raise() returns after the signal handler has run, so the next lines
						// already see its effect. ShouldQuit() is still false, because the loop
						// turns the recorded signal into a quit after the frame.
						std::raise(c.signal);
						// The signal handler only records the signal; the frame goes on, and long work in it
						// can tell that it is to end.
						EXPECT_FALSE(GetApplication().ShouldQuit());
						EXPECT_TRUE(Application::IsTerminationRequested());
					}
					ASSERT_LT(frame, 10);
				};
				EXPECT_EQ(runApplication(), 0);

				EXPECT_EQ(seen.frames, 3);
				EXPECT_EQ(seen.endFrames, 3) << "the frame in progress completes";
				// The message about the signal stands after "frame 3", as it is the loop and not
				// the signal handler that logs it.
				EXPECT_EQ(lifecycle(log), concat({{"Handler: OnPreInitialize", "Core components initialized", "Handler: OnInitialize"}, frameLines(3),
					{c.message, "Handler: OnShutdown", "IAppEventHandler::OnShutdown() invoked", "Application is shutting down",
						"Unregistering all services"}}));
				bool found = false;
				for (const Testing::LogRecord& record : log.records()) {
					if (record.message == c.message) {
						found = true;
						EXPECT_EQ(record.level, TraceLevel::Warning);
						// Checks the function that the log record names as its source, written out
						// with its return type and parameter.
						EXPECT_EQ(record.function, "void OnHandleTerminationSignal(int)");
					}
				}
				EXPECT_TRUE(found);
			});
		}
	}

	TEST_F(ApplicationTest, ASecondSignalEndsTheProcessAtOnce)
	{
		const struct
		{
			const char* name;
			// Raised in frame 3; 0 means that the script calls Quit() there instead.
			int firstSignal;
			// The signal the child is expected to die of.
			int secondSignal;
			// True: raised from OnShutdown(), when the loop has already ended. False: raised in
			// frame 3 right after the first, before the loop has had a chance to look.
			bool secondDuringShutdown;
		} cases[] = {
			{"SIGINT twice, the second during shutdown", SIGINT, SIGINT, true},
			{"SIGINT, then SIGTERM before the loop noticed", SIGINT, SIGTERM, false},
			{"SIGTERM while a quit is pending", 0, SIGTERM, false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.name);
			// Cleared for each case, because SetUp() runs once for the whole test. The script is
			// filled in the parent here and reaches the child as part of its copy of the memory.
			script = Script{};
			script.preInitialize = [](AppConfiguration& config) {
				config.withGraphics = false;
			};
			script.beginFrame = [&](int frame) {
				if (frame == 3) {
					if (c.firstSignal != 0) {
						std::raise(c.firstSignal);
					} else {
						GetApplication().Quit();
					}
					// With a quit pending, even a single SIGTERM gets here as the first signal and
					// must still end the process: the user need not wait for a shutdown that is
					// already under way.
					if (!c.secondDuringShutdown) {
						std::raise(c.secondSignal);
					}
				}
			};
			script.shutdown = [&]() {
				if (c.secondDuringShutdown) {
					std::raise(c.secondSignal);
				}
			};
			// Uses the general helper and looks at the result itself, since the child is meant to
			// die of a signal. Should the signal not end it, it returns 0, `exited` is true and
			// the check below fails.
			const Testing::ChildResult result = Testing::RunInChild([]() {
				runApplication();
				return 0;
			}, Testing::ChildOptions{{"DISPLAY", "SDL_VIDEODRIVER=x11"}});
			EXPECT_FALSE(result.exited) << result.out << result.err;
			EXPECT_EQ(result.signal, c.secondSignal);
		}
	}

	TEST_F(ApplicationTest, ShutdownFlushesTheLogFileBeforeClosingIt)
	{
		// Made in the parent, so that the directory and the log outlast the child and can be read
		// after it has ended.
		Testing::TempDir dir;
		const std::string path = dir.file("Zelk2.log");
		inHeadlessChild([&]() {
			script.preInitialize = [&](AppConfiguration& config) {
				config.withGraphics = false;
				// The handler logs its OnPreInitialize line before it calls this script, and that
				// line is looked for in the file below. Lines logged before the file was attached
				// must therefore reach it too.
				GetApplication().AttachLogFile(path.c_str(), false);
			};
			script.quitAtFrame = 2;
			script.shutdown = []() {
				// More than the logger writes in one go, from another thread too.
				std::thread other([]() {
					for (int i = 0; i < 500; i++) {
						LOGI("Worker line {}", i);
					}
				});
				for (int i = 0; i < 2000; i++) {
					LOGI("Shutdown line {}", i);
				}
				other.join();
			};
			EXPECT_EQ(runApplication(), 0);
		});
		const std::string contents = Testing::ReadFile(path);
		// The lines looked for come from the whole length of the run: the first hook, the last
		// line of either thread, and the engine's messages from after the handler's shutdown.
		EXPECT_NE(contents.find("Handler: OnPreInitialize"), std::string::npos);
		EXPECT_NE(contents.find("Shutdown line 1999"), std::string::npos);
		EXPECT_NE(contents.find("Worker line 499"), std::string::npos);
		EXPECT_NE(contents.find("Application is shutting down"), std::string::npos);
		EXPECT_NE(contents.find("Unregistering all services"), std::string::npos);
		// A line break at the end shows that the last line was written out whole.
		EXPECT_EQ(contents.back(), '\n');
	}

	TEST_F(ApplicationTest, FrameStatisticsArePublishedEveryHalfSecond)
	{
		inWindowedChild([]() {
			Clock::SetCounterSource(&steppingClock);
			script.preInitialize = [](AppConfiguration& config) {
				config.frameLimit = 60;
				config.withAudio = false;
			};
			script.initialize = []() {
				FrameStatistics::SetEnabled(true);
			};
			script.beginFrame = [](int frame) {
				// Three publications of half a second each take about 90 frames at 60 a second.
				// The bound of 300 ends the run if none are published.
				if (FrameStatistics::GetPublished().publicationNumber >= 3 || frame > 300) {
					GetApplication().Quit();
				}
			};
			EXPECT_EQ(runApplication(), 0);
			Clock::SetCounterSource(nullptr);

			const FrameStatistics::Published& published = FrameStatistics::GetPublished();
			// Exactly 3, as the run quits in the first frame that sees the third publication, and
			// half a second cannot pass in what is left of it.
			ASSERT_EQ(published.publicationNumber, 3u);
			// Frames of a sixtieth of a second and a few clock reads each: 29 or 30 of them in half a second.
			const float frame = 1000.0f / 60.0f;
			// In milliseconds, as in the frame limit test: from 16.67 up to 17.67 on average.
			EXPECT_GE(published.averageFrame, frame);
			EXPECT_LT(published.averageFrame, frame + 1.0f);
			// Half a second holds exactly 30 frames of 16.67 milliseconds. With the clock reads on
			// top the frames are slightly longer, so the last one may not fit; the lower bound
			// leaves room for one fewer still.
			EXPECT_GE(published.frames, 28u);
			EXPECT_LE(published.frames, 30u);
			EXPECT_GE(published.longestFrame, published.averageFrame);
			EXPECT_GT(published.phaseAverages[std::uint32_t(FrameStatistics::Phase::Wait)], frame - 1.0f) << "the frame is spent waiting";
			// The stepping clock moves on at each read, so even a phase that takes no real time
			// comes out longer than zero.
			EXPECT_GT(published.phaseAverages[std::uint32_t(FrameStatistics::Phase::Present)], 0.0f);
			EXPECT_GT(published.residentMemory, 0u);
			// The backend adds the device's time of the draw where it can measure it (tested with each backend).
			ASSERT_LE(published.sectionCount, 1u);
			for (std::uint32_t i = 0; i < published.sectionCount; i++) {
				EXPECT_STREQ(published.sections[i].name, "GPU");
				EXPECT_GE(published.sections[i].average, 0.0f);
				EXPECT_LT(published.sections[i].average, 1000.0f);
			}
		});
	}

	TEST_F(ApplicationTest, FailedAllocationsEndTheProcessWithAFatalMessage)
	{
		script.preInitialize = [](AppConfiguration& config) {
			config.withGraphics = false;
		};
		script.beginFrame = [](int) {
			// Calls the handler that the application has installed for failed allocations
			// directly, as operator new does when it finds no memory. The test thus needs no real
			// shortage.
			std::new_handler handler = std::get_new_handler();
			if (handler != nullptr) {
				handler();
			}
			// Reached if no handler is installed or if the handler returns. The child then ends
			// normally, and the check for SIGABRT fails instead of the run going on without end.
			GetApplication().Quit();
		};
		const Testing::ChildResult result = Testing::RunInChild([]() {
			runApplication();
			return 0;
		}, Testing::ChildOptions{{"DISPLAY", "SDL_VIDEODRIVER=x11"}});
		EXPECT_FALSE(result.exited);
		EXPECT_EQ(result.signal, SIGABRT);
		EXPECT_NE(result.err.find("Out of memory: an allocation failed and the process cannot continue"), std::string::npos) << result.err;
	}

	TEST_F(ApplicationTest, StartUpFollowsTheDefaultConfiguration)
	{
		// The test handler sets only the window's size and title and turns vertical sync off.
		inWindowedChild([]() {
			script.quitAtFrame = 1;
			script.initialize = []() {
				Application& application = GetApplication();
				const IGfxDevice* device = application.GetGfxDevice();
				ASSERT_NE(device, nullptr);
				// An OpenGL 3.3 core context is asked for (the Vulkan build asks SDL for none).
				EXPECT_EQ(device->glContextInfo().majorVersion, 3);
				EXPECT_EQ(device->glContextInfo().minorVersion, 3);
				EXPECT_TRUE(device->glContextInfo().coreProfile);
				EXPECT_TRUE(device->glContextInfo().forwardCompatible);
				EXPECT_FALSE(device->glContextInfo().debugContext);
				EXPECT_EQ(device->displayMode().depthBits, 24);
				EXPECT_EQ(device->displayMode().stencilBits, 8);
				// SDL_GetWindowFlags() returns all flags of the window at once, so the one in
				// question is masked out before the comparison.
				EXPECT_EQ(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_RESIZABLE, std::uint32_t(SDL_WINDOW_RESIZABLE));

				// The scene graph with batched drawing, and the render resources at their default sizes.
				EXPECT_NE(application.GetRootNode(), nullptr);
				EXPECT_TRUE(application.GetRenderingSettings().batchingEnabled);
				ASSERT_NE(RenderResources::GetBuffersManager(), nullptr);
				// Persistent mapping is asked for; it is used where the device can map persistently.
				EXPECT_TRUE(application.GetAppConfiguration().usePersistentMapping);
				const RHI::RhiCapabilitiesBase& capabilities = ServiceLocator::Get().GetRhiCapabilities();
				// The expected value follows from the device: persistent mapping needs OpenGL 4.4
				// or the buffer storage extension. Version 4.3 without the extension gives false,
				// 4.4 gives true, and 3.3 with the extension gives true.
				EXPECT_EQ(RenderResources::GetBuffersManager()->UsesPersistentMapping(),
					capabilities.GetVersion(RHI::RhiCapabilitiesBase::VersionPart::Major) > 4
						|| (capabilities.GetVersion(RHI::RhiCapabilitiesBase::VersionPart::Major) == 4
							&& capabilities.GetVersion(RHI::RhiCapabilitiesBase::VersionPart::Minor) > 3)
						|| capabilities.HasExtension(RHI::RhiCapabilitiesBase::Extension::ArbBufferStorage));
				ASSERT_NE(RenderResources::GetVaoPool(), nullptr);
				EXPECT_EQ(RenderResources::GetVaoPool()->GetSize(), 16u);
				ASSERT_NE(RenderResources::GetRenderCommandPool(), nullptr);
				// A lower bound, unlike the exact size of the pool above: the check allows for
				// more commands than the 32.
				EXPECT_GE(RenderResources::GetRenderCommandPool()->GetCapacity(), 32u);

				// No frame limit: frames are paced by the display alone.
				EXPECT_EQ(application.GetAppConfiguration().frameLimit, 0u);
				EXPECT_EQ(application.GetAppConfiguration().fixedBatchSize, 0u) << "llvmpipe needs no fixed batch size";
			};
			EXPECT_EQ(runApplication(), 0);
		});
	}

	TEST(MainApplicationTest, UserNameIsTheFullNameUpToTheFirstComma)
	{
		const struct
		{
			const char* gecos;
			const char* login;
			const char* user;
			std::string expected;
		} cases[] = {
			{"Jana Nováková,Room 12,555-0100,", "jana", "other", "Jana Nováková"},
			{"Jana Nováková", "jana", nullptr, "Jana Nováková"},
			{",,,", "jana", "other", "jana"},
			{"", "jana", "other", "jana"},
			{nullptr, "", "other", "other"},
			{nullptr, nullptr, "", ""},
			{nullptr, nullptr, nullptr, ""},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.expected);
			// The sources are tried in the order full name, login, user, and an empty one counts
			// as missing. ",,," has nothing before its first comma, so the login "jana" is used;
			// with no full name and an empty login the choice falls on "other". If all three are
			// missing the result is an empty string, not an error.
			const Haxel::Containers::String name = MainApplication::ChooseUserName(c.gecos, c.login, c.user);
			EXPECT_EQ(std::string(name.data(), name.size()), c.expected);
		}
	}

	TEST(MainApplicationTest, OnlyWebAddressesAreOpened)
	{
		const struct
		{
			const char* url;
			bool web;
		} cases[] = {
			{"https://example.org/zelk2", true},
			{"http://127.0.0.1:8080/", true},
			{"HTTPS://EXAMPLE.ORG", true},
			{"file:///etc/passwd", false},
			{"javascript:alert(1)", false},
			{"/usr/bin/xterm", false},
			{"--help", false},
			{"https:", false},
			{"https://", false},
			{"ftp://example.org", false},
			{"", false},
		};
		for (const auto& c : cases) {
			SCOPED_TRACE(c.url);
			EXPECT_EQ(MainApplication::IsWebAddress(c.url), c.web);
		}

		// Refused addresses never reach the desktop's opener, and say why.
		SdlTesting::runInChild([]() {
			Testing::LogCapture log;
			MainApplication& application = GetMainApplication();
			// An empty address is refused like any other that is not a web address, with false as
			// the return value.
			EXPECT_FALSE(application.OpenUrl(""));
			EXPECT_FALSE(application.OpenUrl("file:///etc/passwd"));
			EXPECT_TRUE(log.contains(TraceLevel::Warning, "Refusing to open \"file:///etc/passwd\": only http and https addresses are opened"));
		});
	}

	TEST(MainApplicationTest, PlatformOperationsOfTheDesktop)
	{
		SdlTesting::runInChild([]() {
			MainApplication& application = GetMainApplication();
			EXPECT_TRUE(application.SetPlayStationRumbleSupport(true));
			// The setting is kept as an SDL hint, whose value is text: "1" for on and "0" for off.
			// Turning it off afterwards must overwrite the first value.
			EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE"), "1");
			EXPECT_TRUE(application.SetPlayStationRumbleSupport(false));
			EXPECT_STREQ(SDL_GetHint("SDL_JOYSTICK_HIDAPI_PS4_RUMBLE"), "0");
			// On the desktop there is no screen keyboard to control, so all four calls answer
			// false, and a caller can tell from this that nothing was shown or hidden.
			EXPECT_FALSE(application.CanShowScreenKeyboard());
			EXPECT_FALSE(application.IsScreenKeyboardVisible());
			EXPECT_FALSE(application.ShowScreenKeyboard("text", nullptr));
			EXPECT_FALSE(application.HideScreenKeyboard());
			EXPECT_FALSE(application.GetUserName().empty()) << "the test runs as a user with a name";
		});
	}
}
