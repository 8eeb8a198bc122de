// The intro and the loading screen in the real program, in both builds. A legacy data folder holds
// an animation library with two samples, a data library whose intro sound list names them, and
// "INTRO.QZV", a legacy video made by the fixture writer.
//
// The first start converts the folder slowly (the conversion reports half its range and waits):
// the intro plays without sound effects, the loading screen follows and shows its bar at the width
// it must have. The second start plays the intro with the converted sound list: the frames equal
// the pictures the test painted, the sound effects start at their frames with their gain and pan
// (a recording audio device logs them), and Return skips to the menu.

#include "Fixtures/CineFeedWriter.h"
#include "Vorn/Audio/AudioTestSupport.h"
#include "Zelk2/Compatibility/Fixtures/AnimLibraryWriter.h"
#include "Zelk2/Compatibility/Fixtures/DataLibraryWriter.h"

#include <Support/ProgramDriver.h>
#include <Support/TestRequirements.h>

#include <Main/GameEventHandler.h>
#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Zelk2/Compatibility/AnimSetMapping.h>
#include <Zelk2/Compatibility/AssetConverter.h>
#include <Zelk2/IRootController.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Cinematics.h>
#include <Zelk2/UI/LoadingHandler.h>
#include <Zelk2/UI/Menu/Core/MainMenu.h>

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

using Testing::DriverContext;
using Testing::DriverImage;
using Zelk2::Compatibility::LibraryConversionResult;
using Zelk2::RootControllerFlags::IsVerified;

namespace
{
	constexpr std::int32_t VideoWidth = 240;
	constexpr std::int32_t VideoHeight = 135;
	constexpr std::int32_t VideoFrames = 60;
	/** At 3 × 3 pixels a video pixel, the video fills the 720 × 405 render size of the program's window exactly. */
	constexpr std::int32_t Scale = 3;

	/** Colours the indices apart: entry i is (i × 20, 255 − i × 10, i × 37), each byte cut to 8 bits. */
	std::uint32_t colorOf(std::uint32_t index)
	{
		return Testing::rgb(std::uint8_t(index * 20), std::uint8_t(255 - index * 10), std::uint8_t(index * 37));
	}

	std::string palette()
	{
		std::string bytes(1024, '\0');
		for (std::uint32_t i = 0; i < 256; i++) {
			const std::uint32_t color = colorOf(i);
			bytes[i * 4] = char(color & 0xFF);
			bytes[i * 4 + 1] = char((color >> 8) & 0xFF);
			bytes[i * 4 + 2] = char((color >> 16) & 0xFF);
		}
		return bytes;
	}

	/** Picture n: diagonal bands that move one band per frame, over a still lower third. */
	std::vector<std::uint8_t> picture(std::int32_t n)
	{
		std::vector<std::uint8_t> pixels(std::size_t(VideoWidth) * VideoHeight);
		for (std::int32_t y = 0; y < VideoHeight; y++) {
			for (std::int32_t x = 0; x < VideoWidth; x++) {
				pixels[std::size_t(y) * VideoWidth + std::size_t(x)] =
					std::uint8_t(y >= 90 ? 20 + x / 60 : 1 + (x / 8 + y / 8 + n) % 12);
			}
		}
		return pixels;
	}

	std::string introVideo()
	{
		Fixtures::CineFeedFile file;
		file.width = VideoWidth;
		file.height = VideoHeight;
		// A little under a game frame: one video frame per game frame for the first 24.
		file.delayMilliseconds = 16;
		file.blockSize = 4096;
		std::vector<std::uint8_t> previous(std::size_t(VideoWidth) * VideoHeight, 0);
		for (std::int32_t n = 0; n < VideoFrames; n++) {
			const std::vector<std::uint8_t> current = picture(n);
			file.frames.push_back(Fixtures::CineFeedWriter::Encode(previous, current, VideoWidth, VideoHeight, n == 0 ? palette() : std::string()));
			previous = current;
		}
		return Fixtures::CineFeedWriter::Write(file);
	}

	DriverImage paintVideoFrame(std::int32_t n)
	{
		const std::vector<std::uint8_t> pixels = picture(n);
		DriverImage image(VideoWidth * Scale, VideoHeight * Scale, 0);
		for (std::int32_t y = 0; y < image.height; y++) {
			for (std::int32_t x = 0; x < image.width; x++) {
				image.pixels[std::size_t(y) * std::size_t(image.width) + std::size_t(x)] =
					colorOf(pixels[std::size_t(y / Scale) * VideoWidth + std::size_t(x / Scale)]);
			}
		}
		return image;
	}

	/** The first two sample positions of set 0 that the base game keeps: their index in the set and their ordinal. */
	std::vector<std::pair<std::uint32_t, std::int32_t>> keptSamples()
	{
		const Zelk2::Compatibility::AnimSetMapping mapping = Zelk2::Compatibility::AnimSetMapping::CreateForSamples(Zelk2::Compatibility::ZT2Version::BaseGame);
		std::vector<std::pair<std::uint32_t, std::int32_t>> kept;
		for (std::uint32_t index = 0; index < 64 && kept.size() < 2; index++) {
			const auto* entry = mapping.Get(0, index);
			if (entry != nullptr && Testing::str(entry->Category) != Zelk2::Compatibility::AnimSetMapping::Discarded) {
				kept.emplace_back(index, entry->Ordinal);
			}
		}
		return kept;
	}

	/** Sample i of set 0, 8-bit, at a rate that tells them apart. */
	constexpr std::uint32_t SampleRates[] = {11025, 22050};

	void writeLegacyFolder(const std::filesystem::path& source)
	{
		Fixtures::AnimLibrary library = Fixtures::AnimLibraryWriter::Empty(109);
		const std::vector<std::pair<std::uint32_t, std::int32_t>> kept = keptSamples();
		ASSERT_EQ(kept.size(), 2u);
		library.sets[0].samples.resize(std::size_t(kept[1].first) + 1);
		for (std::size_t i = 0; i < 2; i++) {
			Fixtures::LibrarySample& sample = library.sets[0].samples[kept[i].first];
			sample.sampleRate = SampleRates[i];
			sample.data = std::string(200, char(0x80 + 20 * i));
		}
		std::vector<std::int32_t> ordinals = {kept[0].second, kept[1].second};
		Fixtures::AddCarrot(library);
		ASSERT_TRUE(Testing::WriteFile((source / "Anims.qza").string(), Fixtures::AnimLibraryWriter::Write(library)));

		Fixtures::DataLibrary data;
		// Frame, sample, volume 0 to 64, pan 0 to 64 with 32 in the middle.
		data.items.push_back({"SoundFXList.Intro", 0, Fixtures::DataLibraryWriter::SfxList({{2, ordinals[0], 64, 32}, {2, ordinals[1], 32, 0},
			{5, ordinals[1], 64, 64}, {VideoFrames, ordinals[0], 64, 32}})});
		ASSERT_TRUE(Testing::WriteFile((source / "DATA.QZD").string(), Fixtures::DataLibraryWriter::Write(data)));
		ASSERT_TRUE(Testing::WriteFile((source / "INTRO.QZV").string(), introVideo()));
	}

	// ---- In the child ---------------------------------------------------------------------------

	/** The first start's conversion reports half its range, then waits until the test lets it go on. */
	std::atomic<bool> conversionReleased{false};

	LibraryConversionResult slowConverter(Haxel::Containers::StringView library, Haxel::Containers::StringView source,
		Haxel::Containers::StringView cache, Zelk2::Compatibility::ConversionProgress progress)
	{
		progress.Report(0.5f);
		while (!conversionReleased.load() && !progress.IsStopRequested()) {
			std::this_thread::yield();
		}
		Zelk2::Compatibility::ZT2Version version;
		return Zelk2::Compatibility::AssetConverter::ConvertLibraries(library, source, cache, version, progress);
	}

	/** Every buffer played, with its player's gain and pan. */
	class RecordingAudioDevice final : public AudioTesting::FakeAudioDevice
	{
	public:
		struct Played
		{
			std::int32_t frequency;
			float gain;
			float pan;
			bool panMode;
		};

		void playSource(std::uint32_t source) override
		{
			FakeAudioDevice::playSource(source);
			const std::uint32_t buffer = sources[source].buffer;
			if (buffer == 0) {
				return;
			}
			for (std::uint32_t i = 0; i < numPlayers(); i++) {
				const Vorn::IAudioPlayer* held = player(i);
				if (held != nullptr && held->sourceId() == source) {
					played.push_back(Played{buffers[buffer].frequency, held->gain(), held->position().X, held->hasAngleFlag()});
				}
			}
		}

		std::vector<Played> played;
	};

	RecordingAudioDevice* recorder = nullptr;

	template<class T>
	T* current(DriverContext& context)
	{
		const auto& screen = context.root().GetCurrentHandler();
		return (screen != nullptr ? screen->As<T>() : nullptr);
	}

	std::string number(double value)
	{
		char text[32];
		std::snprintf(text, sizeof(text), "%.9g", value);
		return text;
	}

	/** The value after `prefix` in the first report that starts with it; NaN when none does. */
	double reported(const std::vector<std::string>& reports, const std::string& prefix)
	{
		for (const std::string& line : reports) {
			if (line.rfind(prefix, 0) == 0) {
				return std::stod(line.substr(prefix.size()));
			}
		}
		return std::nan("");
	}

	std::vector<std::string> linesStartingWith(const std::vector<std::string>& reports, const std::string& prefix)
	{
		std::vector<std::string> lines;
		for (const std::string& line : reports) {
			if (line.rfind(prefix, 0) == 0) {
				lines.push_back(line);
			}
		}
		return lines;
	}
}

TEST(CinematicsScreenTest, TheIntroPlaysWithItsSoundsTheLoadingBarShowsAndReturnSkips)
{
	ZELK2_REQUIRE_DISPLAY();
	Testing::ProgramDriver::Options options;
	options.audioDevice = []() {
		auto device = std::make_unique<RecordingAudioDevice>();
		recorder = device.get();
		return std::unique_ptr<Vorn::IAudioDevice>(std::move(device));
	};
	options.maxFrames = 900;
	Testing::ProgramDriver driver(options);
	writeLegacyFolder(driver.workFolder() / "Source");

	// The first start: the intro, then the loading screen while the conversion waits.
	GameEventHandler::SetLibraryConverter(&slowConverter);
	std::int32_t loadingSince = -1;
	const Testing::ProgramDriver::Result first = driver.run([&](DriverContext& context) {
		if (Zelk2::UI::LoadingHandler* loading = current<Zelk2::UI::LoadingHandler>(context)) {
			if (loadingSince < 0) {
				loadingSince = context.frame();
			}
			// The bar has faded in (25 frames); what this frame draws is what the last one left.
			if (context.frame() == loadingSince + 40) {
				context.capture("loading");
			} else if (context.frame() == loadingSince + 41) {
				context.report("progress " + number(loading->GetProgress()));
				context.report("darkness " + number(loading->GetDarkness()));
				conversionReleased = true;
			}
		}
		if (conversionReleased && (context.root().GetStateFlags() & IsVerified) != 0 && current<Zelk2::UI::Menu::MainMenu>(context) != nullptr) {
			context.quit();
		}
	});
	GameEventHandler::SetLibraryConverter(nullptr);
	ASSERT_TRUE(first.succeeded()) << first.describe();
	ASSERT_FALSE(first.hitFrameLimit) << first.describe();
	EXPECT_NE((first.out + first.err).find("Playing cinematic \"intro.qzv\" (240x135, 60 frames, original format)"), std::string::npos) << first.describe();
	EXPECT_NE((first.out + first.err).find("SFX playlist for \"intro.qzv\" not found"), std::string::npos) << "not converted yet";

	const double progress = reported(first.reports, "progress ");
	ASSERT_FALSE(std::isnan(progress)) << first.describe();
	EXPECT_GT(progress, 0.0);
	EXPECT_EQ(reported(first.reports, "darkness "), 0.0);
	auto loading = first.captures.find("loading");
	ASSERT_NE(loading, first.captures.end()) << first.describe();
	ASSERT_EQ(loading->second.width, 720);
	ASSERT_EQ(loading->second.height, 405);
	{
		// Left of the icon (x 638, y 333, 32 × 32): on white, the faint track and its darker fill, 3 pixels high at y 348.
		DriverImage bar(278, 16, Testing::rgb(255, 255, 255));
		const std::int32_t fill = std::int32_t(std::lround(240.0 * progress));
		bar.fill(20, 8, 260, 11, Testing::rgb(224, 224, 224));
		bar.fill(20, 8, 20 + fill, 11, Testing::rgb(112, 112, 112));
		EXPECT_EQ(Testing::CompareFrames(loading->second.crop(360, 340, 278, 16), bar, "CinematicsScreenTest.bar", 2), 0u);
	}
	const std::string otherLoading = Testing::CompareWithOtherBuild(loading->second, "CinematicsScreenTest.loading");
	EXPECT_TRUE(otherLoading.empty()) << otherLoading;

	// The second start: the content is converted; the intro plays with its sounds.
	std::int32_t capturedAt = -1;
	std::int32_t skippedAt = -1;
	std::size_t soundsReported = 0;
	const Testing::ProgramDriver::Result second = driver.run([&](DriverContext& context) {
		Zelk2::UI::Cinematics* intro = current<Zelk2::UI::Cinematics>(context);
		if (intro != nullptr) {
			for (; recorder != nullptr && soundsReported < recorder->played.size(); soundsReported++) {
				const RecordingAudioDevice::Played& played = recorder->played[soundsReported];
				context.report("sound " + std::to_string(played.frequency) + " gain " + number(played.gain) + " pan " + number(played.pan) +
					(played.panMode ? " panned" : "") + " after frame " + std::to_string(intro->GetFrameIndex()));
			}
			if (capturedAt < 0 && intro->GetFrameIndex() == 8) {
				context.capture("video");
				capturedAt = context.frame();
			} else if (capturedAt >= 0 && context.frame() == capturedAt + 1) {
				context.report("shown " + std::to_string(intro->GetFrameIndex() - 1));
			}
			if (skippedAt < 0 && intro->GetFrameIndex() >= 12 && (context.root().GetStateFlags() & IsVerified) != 0) {
				context.pressKey(SDLK_RETURN);
				skippedAt = context.frame();
				context.report("left " + std::to_string(intro->GetFramesLeft()));
			} else if (skippedAt >= 0 && context.frame() >= skippedAt + 2) {
				context.report("after skip " + std::to_string(intro->GetFrameIndex()));
			}
		}
		if (skippedAt >= 0 && current<Zelk2::UI::Menu::MainMenu>(context) != nullptr) {
			context.report("menu " + std::to_string(context.frame() - skippedAt));
			context.releaseKey(SDLK_RETURN);
			context.quit();
		}
	});
	ASSERT_TRUE(second.succeeded()) << second.describe();
	ASSERT_FALSE(second.hitFrameLimit) << second.describe();

	// Shown as painted: video frame 8, 3 × 3 pixels each, through its palette.
	auto video = second.captures.find("video");
	ASSERT_NE(video, second.captures.end()) << second.describe();
	ASSERT_EQ(reported(second.reports, "shown "), 8.0) << second.describe();
	EXPECT_EQ(Testing::CompareFrames(video->second, paintVideoFrame(8), "CinematicsScreenTest.video", 1), 0u);
	const std::string otherVideo = Testing::CompareWithOtherBuild(video->second, "CinematicsScreenTest.video");
	EXPECT_TRUE(otherVideo.empty()) << otherVideo;

	// The two events of video frame 2 together, the one of frame 5 alone; the one at the frame count never.
	// Gains: volume × 255 / 64 of 255, times the master (0.7) and effects (0.8) volumes; pans (pan × 127 − 4064) / 64 of 127.
	const float full = 0.7f * 0.8f;
	const float half = float(127) / 255.0f * 0.7f * 0.8f;
	const std::vector<std::string> expected = {
		"sound 11025 gain " + number(full) + " pan 0 panned after frame 3",
		"sound 22050 gain " + number(half) + " pan " + number(-63.0f / 127.0f) + " panned after frame 3",
		"sound 22050 gain " + number(full) + " pan " + number(63.0f / 127.0f) + " panned after frame 6",
	};
	EXPECT_EQ(linesStartingWith(second.reports, "sound "), expected) << second.describe();

	// Return skipped the intro long before its end, and the menu followed.
	EXPECT_GT(reported(second.reports, "left "), 30.0) << second.describe();
	const std::vector<std::string> afterSkip = linesStartingWith(second.reports, "after skip ");
	for (const std::string& line : afterSkip) {
		EXPECT_EQ(line, afterSkip.front()) << "no frame after the skip";
	}
	const double menu = reported(second.reports, "menu ");
	EXPECT_GE(menu, 1.0) << second.describe();
	EXPECT_LE(menu, 4.0) << second.describe();
}
