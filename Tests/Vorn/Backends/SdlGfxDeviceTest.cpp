// The window part of the SDL graphics device, the same in both builds; what the backend makes of the
// window is tested with each backend (Tests/Vorn/Graphics/RHI/<Backend>/WindowSurfaceTest.cpp).

#include "Vorn/Backends/SdlTestSupport.h"
#include "Vorn/Graphics/PngTestSupport.h"

#include <Shared/IO/FileSystem.h>
#include <Vorn/Backends/SdlGfxDevice.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>

#include <Support/TestSupport.h>

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace Vorn;
using Vorn::Backends::SdlGfxDevice;
using Haxel::TraceLevel;
using SdlTesting::makeWindow;

namespace
{
	// Checks the SDL graphics device against a live X11 display: opening and resizing its window,
	// full screen, failures, the limit of one window, monitor lists and the icon. The fixture
	// picks X11, then each of its tests makes a device with makeWindow and compares the sizes and
	// state the device reports with what SDL says about the static windowHandle(). Monitor limits
	// are tested by swapping in a table of fake display queries, which is shared by the process
	// and has to be taken out again. Icons are written as small PNG files and read back from the X
	// server.
	class SdlGfxDeviceTest : public ::testing::Test
	{
	protected:
		// SDL chooses its video driver when the video subsystem starts, so this has to happen
		// before a test calls makeWindow.
		void SetUp() override
		{
			SdlTesting::useX11();
		}
	};

	/** Waits up to ten seconds (a loaded machine is slow) for a window event of `type` of the device's window. */
	bool waitForWindowEvent(std::uint8_t type, SDL_WindowEvent& found)
	{
		// The id is read once, so the device's window must already be open when the wait begins.
		const std::uint32_t windowId = SDL_GetWindowID(SdlGfxDevice::windowHandle());
		const std::uint32_t deadline = SDL_GetTicks() + 10000;
		SDL_Event event;
		while (SDL_GetTicks() < deadline) {
			// Polling removes events from the queue: whatever precedes the match is dropped and
			// cannot be waited for later, while events behind the match stay queued for the next
			// call.
			while (SDL_PollEvent(&event)) {
				if (event.type == SDL_WINDOWEVENT && event.window.event == type && event.window.windowID == windowId) {
					found = event.window;
					return true;
				}
			}
			SDL_Delay(5);
		}
		// On a timeout `found` keeps its old contents, so callers have to check the result or the
		// values they expect.
		return false;
	}

	TEST_F(SdlGfxDeviceTest, OpensAResizableWindowOfTheRequestedSize)
	{
		auto device = makeWindow(320, 200);
		ASSERT_TRUE(device->isValid());
		EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "x11");
		ASSERT_NE(SdlGfxDevice::windowHandle(), nullptr);
		const std::uint32_t flags = SDL_GetWindowFlags(SdlGfxDevice::windowHandle());
		// Comparing with the whole mask requires every flag of the backend; a plain non-zero test
		// would accept just one of several.
		EXPECT_EQ(flags & RHI::WindowSurface::GetWindowFlags(), RHI::WindowSurface::GetWindowFlags()) << "made for the backend's surface";
		EXPECT_EQ(flags & SDL_WINDOW_RESIZABLE, std::uint32_t(SDL_WINDOW_RESIZABLE));
		EXPECT_EQ(flags & SDL_WINDOW_FULLSCREEN, 0u);

		EXPECT_EQ(device->width(), 320);
		EXPECT_EQ(device->height(), 200);
		EXPECT_EQ(device->drawableWidth(), 320);
		EXPECT_EQ(device->drawableHeight(), 200);
		EXPECT_FALSE(device->isFullScreen());
		EXPECT_FLOAT_EQ(device->aspectRatio(), 1.6f);

		// The monitors were read at start-up; the Xvfb screen of the test run is 1280 x 720.
		ASSERT_EQ(device->numMonitors(), 1u);
		EXPECT_NE(device->monitor(0).name, nullptr);
		EXPECT_GE(device->monitor(0).numVideoModes, 1);
		SDL_DisplayMode desktop;
		ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &desktop), 0);
		// With one monitor, 0 is a valid index and 7 lies past the end; both must give the mode of
		// display 0.
		for (std::uint32_t index : {0u, 7u}) {
			const IGfxDevice::VideoMode& mode = device->currentVideoMode(index);
			EXPECT_EQ(mode.width, desktop.w);
			EXPECT_EQ(mode.height, desktop.h);
			EXPECT_EQ(mode.redBits, 8);
		}
		EXPECT_EQ(device->windowMonitorIndex(), 0);

		device->setWindowTitle("Zelk² Solvane test");
		// The superscript two takes two bytes in UTF-8, so this also shows that a non-ASCII title
		// arrives unchanged.
		EXPECT_STREQ(SDL_GetWindowTitle(SdlGfxDevice::windowHandle()), "Zelk² Solvane test");

		// Destroying the device must both clear the static handle and shut down SDL video, or a
		// later test could not start from an uninitialised subsystem.
		device.reset();
		EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
		EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
	}

	TEST_F(SdlGfxDeviceTest, ZeroSizeOpensADesktopFullScreenWindow)
	{
		auto device = makeWindow(0, 0);
		ASSERT_TRUE(device->isValid());
		SDL_DisplayMode desktop;
		ASSERT_EQ(SDL_GetDesktopDisplayMode(0, &desktop), 0);
		EXPECT_TRUE(device->isFullScreen());
		// SDL_WINDOW_FULLSCREEN_DESKTOP contains the SDL_WINDOW_FULLSCREEN bit plus one of its
		// own, so the full comparison tells desktop full screen from a real mode switch.
		EXPECT_EQ(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_FULLSCREEN_DESKTOP, std::uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
		EXPECT_EQ(device->width(), desktop.w);
		EXPECT_EQ(device->height(), desktop.h);

		// Full screen keeps its size.
		device->setResolution(640, 480);
		EXPECT_EQ(device->width(), desktop.w);
		EXPECT_EQ(device->height(), desktop.h);
		int width = 0, height = 0;
		SDL_GetWindowSize(SdlGfxDevice::windowHandle(), &width, &height);
		EXPECT_EQ(width, desktop.w);
		EXPECT_EQ(height, desktop.h);

		device->setFullScreen(false, 300, 200);
		EXPECT_FALSE(device->isFullScreen());
		EXPECT_EQ(device->width(), 300);
		EXPECT_EQ(device->height(), 200);
		EXPECT_EQ(device->drawableWidth(), 300);
		// Both kinds of full screen share this bit, so a zero here rules out either.
		EXPECT_EQ(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_FULLSCREEN, 0u);

		device->setFullScreen(true, 0, 0);
		EXPECT_TRUE(device->isFullScreen());
		EXPECT_EQ(SDL_GetWindowFlags(SdlGfxDevice::windowHandle()) & SDL_WINDOW_FULLSCREEN_DESKTOP, std::uint32_t(SDL_WINDOW_FULLSCREEN_DESKTOP));
	}

	TEST_F(SdlGfxDeviceTest, SetResolutionResizesOnlyAWindowToANewSize)
	{
		auto device = makeWindow(320, 240);
		ASSERT_TRUE(device->isValid());
		SDL_Window* window = SdlGfxDevice::windowHandle();

		struct Case
		{
			int width, height;
			int expectedWidth, expectedHeight;
		};
		// The cases run in order on one window. A zero side or the current size must change
		// nothing, so the first three stay at 320 x 240; the real resize comes last because it
		// would alter what the others expect.
		const Case cases[] = {
			{0, 600, 320, 240},
			{800, 0, 320, 240},
			{320, 240, 320, 240},
			{400, 300, 400, 300},
		};
		for (const Case& c : cases) {
			device->setResolution(c.width, c.height);
			int width = 0, height = 0;
			SDL_GetWindowSize(window, &width, &height);
			EXPECT_EQ(width, c.expectedWidth) << c.width << "x" << c.height;
			EXPECT_EQ(height, c.expectedHeight) << c.width << "x" << c.height;
			// No event has been handed to the device yet, so setResolution itself must have
			// updated these sizes.
			EXPECT_EQ(device->width(), c.expectedWidth);
			EXPECT_EQ(device->drawableHeight(), c.expectedHeight);
		}

		// The resize reaches the run loop as a size-changed event of the device's window, which the
		// device then takes over.
		SDL_WindowEvent resized = {};
		// The first size event found must already be the 400 x 300 one, which also shows that the
		// three ignored requests queued none.
		ASSERT_TRUE(waitForWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, resized));
		EXPECT_EQ(resized.data1, 400);
		EXPECT_EQ(resized.data2, 300);

		// This goes past the device straight to SDL, as when a user drags the window border, so
		// the device has to learn the size from the event.
		SDL_SetWindowSize(window, 500, 350);
		// Skips size events left over from before, such as another 400 x 300. If a wait times out,
		// the loop ends with the old values and the assertions below fail.
		while (waitForWindowEvent(SDL_WINDOWEVENT_SIZE_CHANGED, resized) && resized.data1 != 500) {
		}
		ASSERT_EQ(resized.data1, 500);
		ASSERT_EQ(resized.data2, 350);
		device->onWindowSizeChanged(resized.data1, resized.data2);
		EXPECT_EQ(device->width(), 500);
		EXPECT_EQ(device->height(), 350);
		EXPECT_EQ(device->drawableWidth(), 500);
		EXPECT_EQ(device->drawableHeight(), 350);
		EXPECT_FALSE(device->isFullScreen());
	}

	TEST_F(SdlGfxDeviceTest, FailuresAreFatalAndLeaveTheDeviceInvalid)
	{
		struct Case
		{
			const char* environment;
			int width;
			const char* message;
		};
		// The first case has a harmless width and fails on the driver; the second has a working
		// driver and gets one step further, to window creation.
		const Case cases[] = {
			{"SDL_VIDEODRIVER=no-such-driver", 64, "SDL_InitSubSystem(SDL_INIT_VIDEO) failed: "},
			// SDL refuses a window wider than 16384 pixels, whatever it is made for.
			{"SDL_VIDEODRIVER=x11", 20000, "SDL_CreateWindow failed: "},
		};
		for (const Case& c : cases) {
			SdlTesting::runInFreshProcess(c.environment, [&] {
				// Capturing starts before the device is made because the Fatal record is written
				// inside its constructor.
				Testing::LogCapture log;
				{
					auto device = makeWindow(c.width, 64);
					EXPECT_FALSE(device->isValid());
					EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
					// The Fatal record is written before the constructor returns.
					ASSERT_EQ(log.count(TraceLevel::Fatal), 1u);
					EXPECT_TRUE(log.contains(TraceLevel::Fatal, c.message));
					// Without a window nothing is set up or presented, and nothing fails.
					device->setupGL();
					device->update();
					device->setFullScreen(true, 0, 0);
				}
				EXPECT_EQ(SdlGfxDevice::windowHandle(), nullptr);
				EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
			}, {c.environment});
		}
	}

	TEST_F(SdlGfxDeviceTest, OnlyOneWindowAtATime)
	{
		auto first = makeWindow(64, 64);
		ASSERT_TRUE(first->isValid());
		SDL_Window* window = SdlGfxDevice::windowHandle();
		{
			Testing::LogCapture log;
			// The refused device is destroyed at the end of this block, and its destructor must
			// leave the first device's window and SDL video alone, as the checks after it confirm.
			auto second = makeWindow(64, 64);
			EXPECT_FALSE(second->isValid());
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "only one graphics device"));
		}
		EXPECT_EQ(SdlGfxDevice::windowHandle(), window);
		EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
	}

	// ---- Monitors, through substituted display queries --------------------------------------

	struct FakeDisplays
	{
		// The queries are plain functions without a context argument, so tests steer them through
		// these statics, which keep their values until they are set again.
		static inline int count = 0;
		static inline int modesOfDisplay1 = 0;

		static int numDisplays() { return count; }
		static const char* name(int index) { return index == 2 ? nullptr : "Fake display"; }
		static int bounds(int index, SDL_Rect* rect)
		{
			*rect = SDL_Rect{index * 1000, index * 10, 800, 600};
			return 0;
		}
		// The three values differ so that a mix-up shows: against 96 DPI the horizontal 192 gives
		// scale 2 and the vertical 144 gives 1.5. Display 3 fails and must end up at scale 1.
		static int dpi(int index, float* d, float* h, float* v)
		{
			if (index == 3) {
				return SDL_SetError("no DPI");
			}
			*d = 96.0f;
			*h = 192.0f;
			*v = 144.0f;
			return 0;
		}
		static int numModes(int index) { return index == 1 ? modesOfDisplay1 : index == 3 ? -1 : 4; }
		// Width and refresh rate encode the mode and height encodes the display: mode 127 of
		// display 1 is 767 x 481 at 177 Hz. The pixel format repeats every four modes.
		static int mode(int index, int modeIndex, SDL_DisplayMode* mode)
		{
			static constexpr std::uint32_t Formats[] = {SDL_PIXELFORMAT_RGB565, SDL_PIXELFORMAT_ARGB2101010, SDL_PIXELFORMAT_XBGR4444, SDL_PIXELFORMAT_RGB332};
			*mode = SDL_DisplayMode{Formats[modeIndex % 4], 640 + modeIndex, 480 + index, 50 + modeIndex, nullptr};
			return 0;
		}
		static int current(int index, SDL_DisplayMode* mode)
		{
			*mode = SDL_DisplayMode{SDL_PIXELFORMAT_RGB565, 1000 + index, 700, 75, nullptr};
			return 0;
		}
	};

	const SdlGfxDevice::DisplayQueries FakeQueries = {
		&FakeDisplays::numDisplays, &FakeDisplays::name, &FakeDisplays::bounds, &FakeDisplays::dpi,
		&FakeDisplays::numModes, &FakeDisplays::mode, &FakeDisplays::current,
	};

	TEST_F(SdlGfxDeviceTest, MonitorsAreCappedAtFourWithAtMost128Modes)
	{
		// The window is opened before the fakes go in, so they affect just the monitor update
		// below.
		auto device = makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());
		SdlGfxDevice::SetDisplayQueries(&FakeQueries);
		FakeDisplays::count = 6;
		FakeDisplays::modesOfDisplay1 = 300;
		Testing::LogCapture log;
		device->updateMonitors();
		SdlGfxDevice::SetDisplayQueries(nullptr);

		// Six displays are offered and four kept; of the 300 modes of display 1, 128 remain.
		ASSERT_EQ(device->numMonitors(), 4u);
		EXPECT_EQ(device->monitor(1).numVideoModes, 128);
		EXPECT_EQ(device->monitor(0).numVideoModes, 4);
		// A display whose modes cannot be counted has none.
		EXPECT_EQ(device->monitor(3).numVideoModes, 0);
		EXPECT_STREQ(device->monitor(1).name, "Fake display");
		EXPECT_EQ(device->monitor(2).name, nullptr);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_monitors[i].name != nullptr) failed"));
		EXPECT_EQ(device->monitor(2).position.x, 2000);
		EXPECT_EQ(device->monitor(2).position.y, 20);
		EXPECT_FLOAT_EQ(device->monitor(0).scaleX, 2.0f);
		EXPECT_FLOAT_EQ(device->monitor(0).scaleY, 1.5f);
		EXPECT_FLOAT_EQ(device->monitor(3).scaleX, 1.0f);

		const IGfxDevice::VideoMode& mode = device->monitor(1).videoModes[127];
		EXPECT_EQ(mode.width, 640 + 127);
		EXPECT_EQ(mode.height, 481);
		EXPECT_FLOAT_EQ(mode.refreshRate, 177.0f);
		// Mode 127 has format 127 % 4 = 3: RGB332.
		EXPECT_EQ(mode.redBits, 3);
		EXPECT_EQ(mode.blueBits, 2);

		// Without displays nothing changes.
		SdlGfxDevice::SetDisplayQueries(&FakeQueries);
		FakeDisplays::count = 0;
		device->updateMonitors();
		EXPECT_EQ(device->numMonitors(), 4u);
		// The current mode of a monitor index past the count is display 0's.
		EXPECT_EQ(device->currentVideoMode(2).width, 1002);
		EXPECT_EQ(device->currentVideoMode(9).width, 1000);
		EXPECT_EQ(device->currentVideoMode(9).greenBits, 6);
		SdlGfxDevice::SetDisplayQueries(nullptr);

		// No such mode on the window's monitor.
		EXPECT_FALSE(device->setVideoMode(4));
	}

	TEST(SdlGfxDevicePixelFormats, ColorBitsOfVideoModes)
	{
		struct Case
		{
			std::uint32_t format;
			int red, green, blue;
		};
		// The expected values are what the device reports, not always the depth of the format:
		// XBGR4444 comes out as 8, 8, 8.
		const Case cases[] = {
			{SDL_PIXELFORMAT_RGB332, 3, 3, 2},
			{SDL_PIXELFORMAT_XRGB4444, 4, 4, 4},
			{SDL_PIXELFORMAT_BGRA4444, 4, 4, 4},
			{SDL_PIXELFORMAT_XBGR4444, 8, 8, 8},
			{SDL_PIXELFORMAT_XRGB1555, 5, 5, 5},
			{SDL_PIXELFORMAT_BGRA5551, 5, 5, 5},
			{SDL_PIXELFORMAT_RGB565, 5, 6, 5},
			{SDL_PIXELFORMAT_BGR565, 5, 6, 5},
			{SDL_PIXELFORMAT_ARGB2101010, 10, 10, 10},
			{SDL_PIXELFORMAT_RGB888, 8, 8, 8},
			{SDL_PIXELFORMAT_ABGR8888, 8, 8, 8},
		};
		for (const Case& c : cases) {
			// No case expects zero, so an output that is left unset fails the comparison.
			std::int32_t red = 0, green = 0, blue = 0;
			SdlGfxDevice::GetColorBits(c.format, red, green, blue);
			EXPECT_EQ(red, c.red) << SDL_GetPixelFormatName(c.format);
			EXPECT_EQ(green, c.green) << SDL_GetPixelFormatName(c.format);
			EXPECT_EQ(blue, c.blue) << SDL_GetPixelFormatName(c.format);
		}
	}

	// ---- Window icon -------------------------------------------------------------------------

	/** An 8-bit PNG of `channels` channels (1 grey, 2 grey and alpha, 3 RGB, 4 RGBA), rows unfiltered. */
	std::string makePng(int width, int height, int channels, const std::vector<std::uint8_t>& pixels)
	{
		// Indexed by channel count, giving the PNG color type; entry 0 is a filler because there
		// are no images without channels.
		static constexpr std::uint8_t ColorTypes[] = {0, 0, 4, 2, 6};
		std::string rows;
		for (int y = 0; y < height; y++) {
			// Each PNG row starts with a filter byte, 0 for none, so a row of two RGB pixels takes
			// 1 + 6 = 7 bytes.
			rows += char(0);
			rows.append(reinterpret_cast<const char*>(pixels.data()) + y * width * channels, std::size_t(width * channels));
		}
		return PngTesting::Png{std::uint32_t(width), std::uint32_t(height), 8, ColorTypes[channels], 0, rows}.bytes();
	}

	/** The window's icon as the X server holds it: width, height, then ARGB pixels. */
	std::vector<unsigned long> readIcon()
	{
		SDL_SysWMinfo info;
		// SDL checks this version to learn which layout of the structure the caller uses, so it
		// must be set before the query.
		SDL_VERSION(&info.version);
		if (!SDL_GetWindowWMInfo(SdlGfxDevice::windowHandle(), &info)) {
			return {};
		}
		Display* display = info.info.x11.display;
		const Atom iconAtom = XInternAtom(display, "_NET_WM_ICON", False);
		Atom type;
		int format;
		unsigned long count, remaining;
		unsigned char* data = nullptr;
		std::vector<unsigned long> icon;
		if (XGetWindowProperty(display, info.info.x11.window, iconAtom, 0, 1 << 20, False, XA_CARDINAL, &type, &format, &count, &remaining, &data) == Success
			&& data != nullptr) {
			// Format-32 properties come as longs, sign-extended by Xlib.
			const long* values = reinterpret_cast<const long*>(data);
			for (unsigned long i = 0; i < count; i++) {
				// Where long has 64 bits, opaque red 0xFFFF0000 arrives as 0xFFFFFFFFFFFF0000; the
				// mask restores the 32-bit value.
				icon.push_back(static_cast<unsigned long>(values[i]) & 0xFFFFFFFFul);
			}
			XFree(data);
		}
		return icon;
	}

	TEST_F(SdlGfxDeviceTest, WindowIconsOfEveryPixelSize)
	{
		auto device = makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());
		Testing::TempDir folder;

		struct Case
		{
			int channels;
			std::vector<std::uint8_t> pixels;
			/** The two pixels as ARGB. */
			unsigned long first, second;
		};
		// Color without alpha becomes opaque and grey is copied to all three colors: grey 0x22
		// with alpha 0x80 gives 0x80222222, and RGB 10, 20, 30 gives 0xFF0A141E.
		const Case cases[] = {
			{4, {255, 0, 0, 255, 0, 0, 255, 128}, 0xFFFF0000, 0x800000FF},
			{3, {10, 20, 30, 40, 50, 60}, 0xFF0A141E, 0xFF28323C},
			{1, {0x11, 0xEE}, 0xFF111111, 0xFFEEEEEE},
			{2, {0x22, 0x80, 0x33, 0xFF}, 0x80222222, 0xFF333333},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.channels);
			const std::string path = folder.file("icon" + std::to_string(c.channels) + ".png");
			ASSERT_TRUE(Testing::WriteFile(path, makePng(2, 1, c.channels, c.pixels)));
			Testing::LogCapture log;
			device->setWindowIcon(Haxel::Containers::StringView(path.c_str()));
			EXPECT_EQ(log.count(TraceLevel::Error), 0u);
			SDL_PumpEvents();
			const std::vector<unsigned long> icon = readIcon();
			// Two values for the size and one for each of the two pixels.
			ASSERT_EQ(icon.size(), 4u);
			EXPECT_EQ(icon[0], 2u);
			EXPECT_EQ(icon[1], 1u);
			EXPECT_EQ(icon[2], c.first);
			EXPECT_EQ(icon[3], c.second);
		}

		// A missing file or an unknown kind is reported and leaves the icon alone.
		for (const char* name : {"missing.png", "icon.xyz"}) {
			// The file exists so that icon.xyz fails for its kind and not for being absent;
			// missing.png is not created at all.
			Testing::WriteFile(folder.file("icon.xyz"), "not an image");
			Testing::LogCapture log;
			device->setWindowIcon(Haxel::Containers::StringView(folder.file(name).c_str()));
			EXPECT_GE(log.count(TraceLevel::Error), 1u) << name;
			// The last icon set above is also 2 x 1, so four values mean that the failed call did
			// not remove it.
			EXPECT_EQ(readIcon().size(), 4u);
		}
	}
}
