#pragma once

// What the tests of the SDL devices share: the device settings start-up uses, a child-process
// runner for tests that change the environment SDL and Mesa read, and the Mesa driver kept loaded
// so that LeakSanitizer can name the frames of its leaks (which Tests/lsan.supp then matches).

#include <Vorn/Backends/SdlGfxDevice.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace SdlTesting
{
	inline const bool MesaKeptLoaded = ::dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE) != nullptr;

	constexpr int UndefinedPosition = 0x7FFFFFFF;

	/** The framebuffer start-up asks for: RGBA8, depth 24, stencil 8, double-buffered. */
	inline Vorn::IGfxDevice::DisplayMode defaultDisplayMode(bool vsync = false)
	{
		Vorn::IGfxDevice::DisplayMode mode;
		mode.redBits = mode.greenBits = mode.blueBits = mode.alphaBits = 8;
		mode.depthBits = 24;
		mode.stencilBits = 8;
		mode.doubleBuffering = true;
		mode.hasVSync = vsync;
		return mode;
	}

	/** OpenGL 3.3 core without context flags, as start-up asks by default. */
	inline Vorn::IGfxDevice::GLContextInfo defaultContextInfo()
	{
		Vorn::IGfxDevice::GLContextInfo info;
		info.majorVersion = 3;
		info.minorVersion = 3;
		info.coreProfile = true;
		info.forwardCompatible = true;
		info.debugContext = false;
		return info;
	}

	inline std::unique_ptr<Vorn::Backends::SdlGfxDevice> makeWindow(int width, int height, bool fullScreen = false,
		const Vorn::IGfxDevice::GLContextInfo& info = defaultContextInfo())
	{
		return std::make_unique<Vorn::Backends::SdlGfxDevice>(width, height, fullScreen, UndefinedPosition, UndefinedPosition, true, false, info,
			defaultDisplayMode());
	}

	/** Tests that open windows run on the X server of the test run, never on a fallback driver. */
	inline void useX11()
	{
		ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "these tests need an X server (scripts/run-tests.sh starts one)";
		// A case of runInFreshProcess() keeps the driver its parent chose for it.
		::setenv("SDL_VIDEODRIVER", "x11", std::getenv("ZELK2_TEST_CASE") == nullptr ? 1 : 0);
	}

	/**
		Runs `body` in a forked child with `env` added; a failed expectation inside fails the test
		here, with the child's output attached. The child shares what this process loaded: use
		runInFreshProcess() for settings that a loaded driver has read already.
	*/
	inline void runInChild(const std::function<void()>& body, std::vector<std::string> env = {})
	{
		Testing::ChildOptions options;
		options.env = std::move(env);
		const Testing::ChildResult result = Testing::RunInChild([&]() {
			body();
			return ::testing::Test::HasFailure() ? 1 : 0;
		}, options);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << "child: exited " << result.exited << ", code " << result.exitCode
			<< ", signal " << result.signal << "\n--- stdout\n" << result.out << "\n--- stderr\n" << result.err;
	}

	/**
		Runs `body` in a new process of this test program, started for the current test alone with
		`env` added. Mesa reads its version override once per process, and keeps its driver (and
		what it read) loaded for good here, so such cases need a process of their own. `key` names
		the case among those of one test.
	*/
	inline void runInFreshProcess(const std::string& key, const std::function<void()>& body, std::vector<std::string> env = {})
	{
		const char* current = std::getenv("ZELK2_TEST_CASE");
		if (current != nullptr) {
			if (key == current) {
				body();
			}
			return;
		}
		const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
		Testing::ChildOptions options;
		options.env = std::move(env);
		options.env.push_back("ZELK2_TEST_CASE=" + key);
		const Testing::ChildResult result = Testing::RunProgram(
			{"/proc/self/exe", std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name()}, options);
		EXPECT_TRUE(result.exited && result.exitCode == 0) << key << ": exited " << result.exited << ", code " << result.exitCode
			<< ", signal " << result.signal << "\n--- stdout\n" << result.out << "\n--- stderr\n" << result.err;
	}
}
