// The cinematics player as a screen: frames paced by the last game frame's duration, skipping by a
// new press, the picture placed in the view, the palette and the frames uploaded, the callback
// asked after the end, and the reader thread joined when the screen goes.

#include "CinematicsTestSupport.h"

#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Vorn/Graphics/Texture.h>

#include <dirent.h>

#include <chrono>
#include <cmath>
#include <fstream>
#include <thread>

using CinematicsTesting::CallbackLog;
using CinematicsTesting::CinematicsTest;
using CinematicsTesting::frameDuration;
using Fixtures::CineFeedFile;
using Fixtures::CineFeedWriter;
using Fixtures::NativeVideoWriter;
using Haxel::TraceLevel;
using Zelk2::UI::Cinematics;

namespace
{
	void press(Cinematics& screen, Vorn::KeySym key, bool down)
	{
		Vorn::KeyboardEvent event;
		event.sym = key;
		if (down) {
			screen.OnKeyPressed(event);
		} else {
			screen.OnKeyReleased(event);
		}
	}

	/** Whether a thread of this process is named "Cinematics reader" (cut to the 15 bytes the system keeps). */
	bool readerThreadExists()
	{
		bool found = false;
		if (DIR* tasks = ::opendir("/proc/self/task")) {
			while (dirent* entry = ::readdir(tasks)) {
				std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
				std::string name;
				std::getline(comm, name);
				found = found || name == "Cinematics read";
			}
			::closedir(tasks);
		}
		return found;
	}

	TEST_F(CinematicsTest, AOneFrameDelayGivesOneFramePerGameFrameAndAtMostThreeAfterAStall)
	{
		writeVideo("clip", NativeVideoWriter::Write(CinematicsTesting::countingVideo(8, 4, 20, 17)));
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		ASSERT_GT(screen->GetFrameDelay(), 1.0f);
		// A game frame a hair longer than the video's delay, so that rounding never holds a frame back.
		frameDuration() = screen->GetFrameDelay() / 60.0f * 1.0001f;
		for (std::int32_t i = 1; i <= 5; i++) {
			screen->OnBeginFrame();
			EXPECT_EQ(screen->GetFrameIndex(), i);
			EXPECT_EQ(screen->GetCurrentFrame()[0], i);
		}
		// A stall of a second: three frames, and the rest of the debt is dropped.
		frameDuration() = 1.0f;
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetFrameIndex(), 8);
		frameDuration() = screen->GetFrameDelay() / 60.0f * 1.0001f;
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetFrameIndex(), 9);
		EXPECT_TRUE(callback.calls.empty());

		// The first frame shows at once however long loading took; game frames shorter than the delay wait their turn.
		std::unique_ptr<Cinematics> slow = play("clip", callback);
		frameDuration() = 5.0f;
		slow->OnBeginFrame();
		EXPECT_EQ(slow->GetFrameIndex(), 1);
		frameDuration() = slow->GetFrameDelay() / 60.0f * 0.6f;
		slow->OnBeginFrame();
		EXPECT_EQ(slow->GetFrameIndex(), 1);
		slow->OnBeginFrame();
		EXPECT_EQ(slow->GetFrameIndex(), 2);
	}

	TEST_F(CinematicsTest, TheEndAsksTheCallbackEveryFrameUntilItTakesOver)
	{
		writeVideo("clip", NativeVideoWriter::Write(CinematicsTesting::countingVideo(8, 4, 2)));
		CallbackLog callback;
		callback.answer = false;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		screen->OnBeginFrame();
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetFramesLeft(), 0);
		EXPECT_TRUE(callback.calls.empty()) << "the last frame still shows in the frame it was decoded";
		screen->OnBeginFrame();
		screen->OnBeginFrame();
		callback.answer = true;
		screen->OnBeginFrame();
		screen->OnBeginFrame();
		EXPECT_EQ(callback.calls, (std::vector<bool>{true, true, true}));
		EXPECT_FALSE(screen->HasCallback());
	}

	TEST_F(CinematicsTest, FireHeldFromTheMenuDoesNotSkipANewPressEscapeOrATouchDoes)
	{
		writeVideo("clip", NativeVideoWriter::Write(CinematicsTesting::countingVideo(8, 4, 50)));
		struct Case
		{
			const char* name;
			Vorn::KeySym key;
		};
		for (const Case& c : {Case{"Return", Vorn::KeySym::RETURN}, Case{"Escape", Vorn::KeySym::ESCAPE}}) {
			SCOPED_TRACE(c.name);
			CallbackLog callback;
			callback.answer = false;
			std::unique_ptr<Cinematics> screen = play("clip", callback);
			// Held since the menu: no skip, however long.
			press(*screen, Vorn::KeySym::RETURN, true);
			screen->OnBeginFrame();
			screen->OnBeginFrame();
			EXPECT_TRUE(callback.calls.empty());
			press(*screen, Vorn::KeySym::RETURN, false);
			screen->OnBeginFrame();
			EXPECT_TRUE(callback.calls.empty());
			// A new press asks the callback; refused, the video plays on.
			press(*screen, c.key, true);
			screen->OnBeginFrame();
			EXPECT_EQ(callback.calls, std::vector<bool>{false});
			EXPECT_GT(screen->GetFramesLeft(), 0);
			screen->OnBeginFrame();
			EXPECT_EQ(callback.calls.size(), 1u) << "held, it asks once";
			press(*screen, c.key, false);
			screen->OnBeginFrame();
			// Accepted, the video ends at once and the callback is not asked again.
			callback.answer = true;
			press(*screen, c.key, true);
			screen->OnBeginFrame();
			EXPECT_EQ(callback.calls, (std::vector<bool>{false, false})) << "a skip tells the callback that the video did not end by itself";
			EXPECT_EQ(screen->GetFramesLeft(), 0);
			const std::int32_t shown = screen->GetFrameIndex();
			screen->OnBeginFrame();
			EXPECT_EQ(screen->GetFrameIndex(), shown);
			EXPECT_EQ(callback.calls.size(), 2u);
		}

		CallbackLog touched;
		std::unique_ptr<Cinematics> screen = play("clip", touched);
		Vorn::TouchEvent move;
		move.type = Vorn::TouchEventType::Move;
		screen->OnTouchEvent(move);
		EXPECT_TRUE(touched.calls.empty());
		Vorn::TouchEvent down;
		down.type = Vorn::TouchEventType::Down;
		screen->OnTouchEvent(down);
		EXPECT_EQ(touched.calls, std::vector<bool>{false});
		EXPECT_EQ(screen->GetFramesLeft(), 0);
	}

	TEST_F(CinematicsTest, ThePictureFillsTheWidthOrKeepsItsAspectInTheView)
	{
		struct Case
		{
			const char* name;
			std::uint16_t width, height;
			bool keepAspect;
			Vorn::Vector2f position, size;
		};
		// The render size of a 1280 × 720 window is 720 × 405 (16:9).
		const Case cases[] = {
			{"4:3, keep-aspect off: full width, 0.59 × the width high", 8, 6, false, {0.0f, -10.0f}, {720.0f, 0.59f * 720.0f}},
			{"4:3, keep-aspect on: full height", 8, 6, true, {90.0f, 0.0f}, {540.0f, 405.0f}},
			{"8:5, keep-aspect off: the view's own height", 8, 5, false, {0.0f, 0.0f}, {720.0f, 405.0f}},
			{"2.4:1, keep-aspect off: full width, bars above and below", 24, 10, false, {0.0f, 53.0f}, {720.0f, 300.0f}},
			{"2.4:1, keep-aspect on: full width", 24, 10, true, {0.0f, 53.0f}, {720.0f, 300.0f}},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			Zelk2::PreferencesCache::KeepAspectRatioForCinematics = c.keepAspect;
			writeVideo("clip", NativeVideoWriter::Write(CinematicsTesting::countingVideo(c.width, c.height, 2)));
			CallbackLog callback;
			std::unique_ptr<Cinematics> screen = play("clip", callback);
			screen->OnInitializeViewport(1280, 720);
			ASSERT_EQ(screen->GetViewSize(), Vorn::Vector2i(720, 405));
			screen->OnBeginFrame();
			Vorn::RenderQueue queue;
			ASSERT_TRUE(screen->GetCanvas().OnDraw(queue));
			EXPECT_EQ(screen->GetDrawnPosition().X, c.position.X);
			EXPECT_EQ(screen->GetDrawnPosition().Y, c.position.Y);
			EXPECT_NEAR(screen->GetDrawnSize().X, c.size.X, 0.01f);
			EXPECT_NEAR(screen->GetDrawnSize().Y, c.size.Y, 0.01f);
			Vorn::RenderCommand& command = screen->GetRenderCommand();
			EXPECT_EQ(CanvasTesting::uniformOf(command, "spriteSize", 2), (std::vector<float>{screen->GetDrawnSize().X, screen->GetDrawnSize().Y}));
			EXPECT_EQ(CanvasTesting::uniformOf(command, "texRect", 4), (std::vector<float>{1.0f, 0.0f, 1.0f, 0.0f}));
			EXPECT_EQ(CanvasTesting::positionOf(command).Y, c.position.Y);
			EXPECT_EQ(command.GetMaterial().GetTexture(0), screen->GetFrameTexture()->GetGLTexture());
			EXPECT_EQ(command.GetMaterial().GetTexture(1), screen->GetPaletteTexture()->GetGLTexture());
		}
	}

	TEST_F(CinematicsTest, NothingIsDrawnBeforeAHeaderWasRead)
	{
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("nothing", callback);
		screen->OnInitializeViewport(1280, 720);
		Vorn::RenderQueue queue;
		EXPECT_FALSE(screen->GetCanvas().OnDraw(queue));
	}

	TEST_F(CinematicsTest, ALegacyVideoPlaysItsFramesAndPaletteAndEndsAfterAFrameThatCannotBeRead)
	{
		CineFeedFile file;
		file.width = 40;
		file.height = 3;
		std::vector<std::vector<std::uint8_t>> pictures;
		std::vector<std::uint8_t> previous(120, 0);
		for (int n = 0; n < 4; n++) {
			std::vector<std::uint8_t> picture(120);
			for (std::size_t i = 0; i < picture.size(); i++) {
				// Some pixels change from frame to frame, long runs stay: literals and copies both.
				picture[i] = std::uint8_t(i < 30 ? n * 10 + int(i % 3) : 200 + int(i / 40));
			}
			file.frames.push_back(CineFeedWriter::Encode(previous, picture, 40, 3, n == 0 ? Fixtures::RampVideoPalette() : std::string()));
			pictures.push_back(picture);
			previous = picture;
		}
		// The count says five: the fifth frame's reads fail.
		file.frameCount = 5;
		file.delayMilliseconds = 16;
		file.blockSize = 7;
		Testing::LogCapture log;
		writeSource("CLIP.QZV", CineFeedWriter::Write(file));
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Playing cinematic \"clip.qzv\" (40x3, 5 frames, original format)"));
		EXPECT_FALSE(screen->IsNative());
		for (int n = 0; n < 4; n++) {
			screen->OnBeginFrame();
			ASSERT_EQ(screen->GetFrameIndex(), n + 1);
			EXPECT_EQ(std::vector<std::uint8_t>(screen->GetCurrentFrame(), screen->GetCurrentFrame() + 120), pictures[std::size_t(n)]) << n;
		}
		// Uploaded opaque: the fourth bytes become 255.
		const std::string ramp = Fixtures::RampVideoPalette();
		for (int i : {0, 1, 128, 255}) {
			EXPECT_EQ(screen->GetUploadedPalette()[i * 4], std::uint8_t(ramp[std::size_t(i) * 4]));
			EXPECT_EQ(screen->GetUploadedPalette()[i * 4 + 3], 255);
		}
		EXPECT_EQ(screen->GetFramesLeft(), 1);
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetFramesLeft(), 0);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Failed to read 1 bytes from stream 0 at frame 4"));
		screen->OnBeginFrame();
		EXPECT_EQ(callback.calls, std::vector<bool>{true});
	}

	TEST_F(CinematicsTest, ANativeFrameThatCannotBeReadEndsTheVideoAfterIt)
	{
		Fixtures::NativeVideoFile file = CinematicsTesting::countingVideo(8, 4, 3);
		file.frameCount = 4;
		file.records.back().size = 4000;
		writeVideo("clip", NativeVideoWriter::Write(file));
		Testing::LogCapture log;
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Playing cinematic \"clip.qzv\" (8x4, 4 frames)"));
		screen->OnBeginFrame();
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetFramesLeft(), 2);
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetFramesLeft(), 0);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Failed to read frame 2 of \"clip.qzv\""));
		EXPECT_EQ(screen->GetCurrentFrame()[0], 2) << "the frame that failed shows what it had";
	}

	TEST_F(CinematicsTest, TheReaderThreadRunsWhileTheVideoPlaysAndIsJoinedWhenTheScreenGoes)
	{
		// Larger than the ring: the thread waits for space, and still goes when the screen does.
		Fixtures::NativeVideoFile large;
		large.width = 512;
		large.height = 512;
		large.delayMilliseconds = 16;
		for (int n = 0; n < 8; n++) {
			large.records.push_back(Fixtures::NativeRecord().Flags(0).Literal(std::string(60000, char(n))).Literal(std::string(60000, char(n + 1))).End());
		}
		writeVideo("large", NativeVideoWriter::Write(large));
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("large", callback);
		EXPECT_TRUE(screen->IsReaderRunning());
		// The thread names itself once it runs.
		const auto start = std::chrono::steady_clock::now();
		while (!readerThreadExists() && std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
			std::this_thread::yield();
		}
		EXPECT_TRUE(readerThreadExists());
		screen->OnBeginFrame();
		EXPECT_EQ(screen->GetCurrentFrame()[0], 0);
		EXPECT_EQ(screen->GetCurrentFrame()[60000], 1);
		screen.reset();
		// A joined thread has ended, but the kernel may list it for a moment longer: its end wakes the
		// join before the thread's entry leaves /proc. A thread that was not joined stays listed.
		const auto joined = std::chrono::steady_clock::now();
		while (readerThreadExists() && std::chrono::steady_clock::now() - joined < std::chrono::seconds(5)) {
			std::this_thread::yield();
		}
		EXPECT_FALSE(readerThreadExists());
	}
}
