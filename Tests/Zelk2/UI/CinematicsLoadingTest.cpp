// Opening a cinematic: where the file is found, every refusal with its message and what the
// callback is then told, frame buffers that cannot be had, and a video larger than the device's
// textures played downscaled.
//
// To refuse a frame buffer of a possible size, this program replaces the allocation functions: each
// goes to malloc and free, and the nothrow array form answers null for the one size a test names.

#include "CinematicsTestSupport.h"

#include <Vorn/Graphics/Texture.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{
	/** A nothrow array allocation of exactly this many bytes fails; 0 fails none. */
	std::atomic<std::size_t> refusedAllocation{0};

	// Backs the throwing forms of `operator new`, which may not return null, so running out of
	// memory ends the program here. Together with the replacements below it lets a test make one
	// chosen frame buffer allocation fail while a video loads, after which the tests open videos
	// through `play` and check the log, the callback and the resulting screen. A request for 0
	// bytes becomes 1 because malloc(0) may return null.
	void* allocate(std::size_t size)
	{
		void* block = std::malloc(size != 0 ? size : 1);
		if (block == nullptr) {
			std::abort();
		}
		return block;
	}
}

// Replacements must be defined at global scope, hence the closed namespace. They hold for the
// whole program, including gtest and the code under test.
void* operator new(std::size_t size)
{
	return allocate(size);
}
void* operator new[](std::size_t size)
{
	return allocate(size);
}
// Null is a valid answer for the nothrow forms, so a failed malloc is passed on instead of
// aborting. The single-object form takes no notice of `refusedAllocation`.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
	return std::malloc(size != 0 ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
	// The match is on the exact byte count: with 1037 set, a request for 1037 bytes gets null
	// while 1036 or 1038 go to malloc. The value is atomic, so an allocation on another thread can
	// read it while a test changes it.
	return (size == refusedAllocation.load() ? nullptr : std::malloc(size != 0 ? size : 1));
}
// Blocks come from malloc in each replaced form, so each matching delete has to end in free;
// leaving one to the library could mix two allocators.
void operator delete(void* block) noexcept
{
	std::free(block);
}
void operator delete[](void* block) noexcept
{
	std::free(block);
}
// Compilers may call the sized forms when the size is known; free does not need it.
void operator delete(void* block, std::size_t) noexcept
{
	std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept
{
	std::free(block);
}
// Called by the language when a constructor throws during a nothrow new.
void operator delete(void* block, const std::nothrow_t&) noexcept
{
	std::free(block);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept
{
	std::free(block);
}

using CinematicsTesting::CallbackLog;
using CinematicsTesting::CinematicsTest;
using Fixtures::CineFeedFile;
using Fixtures::CineFeedFrame;
using Fixtures::CineFeedWriter;
using Fixtures::NativeVideoFile;
using Fixtures::NativeVideoWriter;
using Haxel::TraceLevel;
using Zelk2::UI::Cinematics;

namespace
{
	// Builds a one-frame legacy video whose rows are ended without any pixel data. The size is not
	// checked, so a width of 0 can be written on purpose for the refusal case.
	CineFeedFile legacyVideo(std::int32_t width, std::int32_t height)
	{
		CineFeedFile file;
		file.width = width;
		file.height = height;
		CineFeedFrame frame;
		frame.Flag(0);
		for (std::int32_t y = 0; y < height; y++) {
			frame.EndRow();
		}
		file.frames.push_back(frame);
		return file;
	}

	// One refused file with the log line it must cause. `refused` comes last with a default, so
	// the cases that need no failing allocation can leave it out.
	struct LoadCase
	{
		const char* name;
		std::string file;
		TraceLevel level;
		std::string message;
		/** What the callback is told on the first frame: whether a header's delay was read. */
		bool played;
		/** A nothrow array allocation of this size fails while the video loads. */
		std::size_t refused = 0;
	};

	TEST_F(CinematicsTest, EveryRefusalIsLoggedAndTheCallbackIsAskedOnTheFirstFrame)
	{
		NativeVideoFile valid = CinematicsTesting::countingVideo(8, 4, 2);
		NativeVideoFile codec = valid;
		codec.codec = 1;
		NativeVideoFile farBody = valid;
		farBody.extension = std::string(60, 'x');
		// The file is cut to 70 bytes although its extension alone takes 60. The header still
		// reads, so the callback is told true, but the frames cannot be.
		const std::string farBodyBytes = NativeVideoWriter::Write(farBody).substr(0, 70);
		CineFeedFile damaged = legacyVideo(8, 4);
		// Read as a little-endian signed 32-bit number these bytes are -3, the size named in the
		// expected message.
		damaged.trailer = std::string("\xFD\xFF\xFF\xFF", 4);
		// "no file" has to stay first: it writes nothing, and a clip written by an earlier case
		// would still be there to be found. The last two cases refuse 61 * 17 = 1037 bytes, one
		// byte per pixel, an odd size that other allocations are unlikely to ask for.
		const LoadCase cases[] = {
			{"no file", "", TraceLevel::Warning, "Cannot load \"clip.qzv\" - Cinematics skipped", false},
			{"32 bytes", NativeVideoWriter::Write(valid).substr(0, 32), TraceLevel::Assert, "Cannot load \"clip.qzv\" - Unexpected file size", false},
			{"another signature", "Cine" + std::string(40, 'f'), TraceLevel::Error, "Cannot load \"clip.qzv\" - Invalid signature", false},
			{"a codec of another kind", NativeVideoWriter::Write(codec), TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Unsupported pixel format 0 or codec 1", true},
			{"a legacy width of 0", CineFeedWriter::Write(legacyVideo(0, 4)), TraceLevel::Error, "Cannot load \"clip.qzv\" - Unexpected dimensions", true},
			{"a negative legacy block", CineFeedWriter::Write(damaged), TraceLevel::Error,
				"Cannot load \"clip.qzv\" - A block of -3 bytes does not fit the file", true},
			{"frame records past the end", farBodyBytes, TraceLevel::Error, "Cannot load \"clip.qzv\" - Cannot read the first frames", true},
			{"legacy frames that cannot be had", CineFeedWriter::Write(legacyVideo(61, 17)), TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Not enough memory for its frames", true, 61 * 17},
			{"native frames that cannot be had", NativeVideoWriter::Write(CinematicsTesting::countingVideo(61, 17, 1)), TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Not enough memory for its frames", true, 61 * 17},
		};
		for (const LoadCase& c : cases) {
			SCOPED_TRACE(c.name);
			if (!c.file.empty()) {
				writeVideo("clip", c.file);
			}
			// The log and the callback are declared before the screen, so they outlive it.
			Testing::LogCapture log;
			CallbackLog callback;
			refusedAllocation = c.refused;
			std::unique_ptr<Cinematics> screen = play("clip", callback);
			// Reset straight after loading, so that the refusal covers nothing but `play`.
			refusedAllocation = 0;
			EXPECT_TRUE(log.contains(c.level, c.message)) << (log.records().empty() ? std::string() : log.records().back().message);
			EXPECT_EQ(screen->GetFramesLeft(), 0);
			EXPECT_FALSE(screen->IsReaderRunning());
			// Loading must not call back by itself, even after a refusal. The answer comes with
			// the first OnBeginFrame, exactly once.
			EXPECT_TRUE(callback.calls.empty());
			screen->OnBeginFrame();
			EXPECT_EQ(callback.calls, std::vector<bool>{c.played});
			EXPECT_EQ(screen->GetFrameIndex(), 0);
		}
	}

	TEST_F(CinematicsTest, TheContentIsLookedInFirstThenTheLegacyDataFolderInAnyLetterCase)
	{
		// The file name differs in case from the requested "clip", so finding it shows that letter
		// case is ignored in this folder.
		writeSource("Clip.QZV", NativeVideoWriter::Write(CinematicsTesting::countingVideo(6, 2, 1)));
		CallbackLog callback;
		Testing::LogCapture log;
		std::unique_ptr<Cinematics> fromSource = play("clip", callback);
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Playing cinematic \"clip.qzv\" (6x2, 1 frames)"));
		EXPECT_EQ(fromSource->GetWidth(), 6);

		// The first file stays in place, so both now match. The widths differ, 6 against 8, which
		// tells which one was opened.
		writeVideo("clip", NativeVideoWriter::Write(CinematicsTesting::countingVideo(8, 4, 1)));
		std::unique_ptr<Cinematics> fromContent = play("clip", callback);
		EXPECT_EQ(fromContent->GetWidth(), 8);
		EXPECT_TRUE(fromContent->IsNative());
	}

	TEST_F(CinematicsTest, AVideoLargerThanTheDeviceTakesIsPlayedDownscaledWithOneInfoLine)
	{
		// The limit has to be in place before a video is opened, since the downscale is already
		// settled when `play` returns.
		registerDevice([](RenderTesting::ChosenDevice& device) {
			device.version(3, 3).with(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize, 2048);
		});
		writeVideo("large", NativeVideoWriter::Write(CinematicsTesting::countingVideo(4000, 3000, 2)));
		writeVideo("small", NativeVideoWriter::Write(CinematicsTesting::countingVideo(2048, 16, 2)));
		Testing::LogCapture log;
		CallbackLog callback;
		std::unique_ptr<Cinematics> large = play("large", callback);
		// 4000 and 3000 both exceed 2048, and halving is enough: 2000 by 1500 fits.
		EXPECT_EQ(large->GetDownscale(), 2u);
		ASSERT_NE(large->GetFrameTexture(), nullptr);
		EXPECT_EQ(large->GetFrameTexture()->GetWidth(), 2000);
		EXPECT_EQ(large->GetFrameTexture()->GetHeight(), 1500);
		large->OnBeginFrame();
		large->OnBeginFrame();
		EXPECT_EQ(large->GetFrameIndex(), 2);
		// The last pixel of the full 4000 by 3000 frame is read after two frames and holds 2, the
		// number of the second frame. The downscale therefore affects the texture and not the
		// decoded buffer.
		EXPECT_EQ(large->GetCurrentFrame()[std::size_t(4000) * 3000 - 1], 2) << "decoded at the full size";

		std::unique_ptr<Cinematics> small = play("small", callback);
		// A width of exactly 2048 equals the limit and still counts as fitting.
		EXPECT_EQ(small->GetDownscale(), 1u);
		EXPECT_EQ(small->GetFrameTexture()->GetWidth(), 2048);

		// The log spans both videos and the two frames played, so a count of 1 shows that the line
		// is neither repeated per frame nor written for the video that fits.
		std::size_t lines = 0;
		for (const Testing::LogRecord& record : log.records()) {
			lines += (record.message.find("exceeds the") != std::string::npos ? 1 : 0);
		}
		EXPECT_EQ(lines, 1u);
		EXPECT_TRUE(log.contains(TraceLevel::Info,
			"Video 4000x3000 exceeds the 2048x2048 it can be drawn at (maximum texture size 2048), playing it downscaled 2x"));
	}
}
