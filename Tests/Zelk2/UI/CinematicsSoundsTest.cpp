// The sounds of a cinematic: its sound-effect list read with the video, its events started at their
// frames with their gain and pan, silent events for sounds that are missing, broken or refused, the
// players kept until the screen goes, and the soundtrack.

#include "CinematicsTestSupport.h"

#include <Vorn/Audio/AudioBufferPlayer.h>
#include <Vorn/Audio/AudioStreamPlayer.h>

#include <cmath>

using AudioTesting::MakeWav;
using AudioTesting::WavSpec;
using CinematicsTesting::CallbackLog;
using CinematicsTesting::CinematicsTest;
using Fixtures::NativeVideoWriter;
using Fixtures::SfxListFile;
using Fixtures::SfxListWriter;
using Haxel::TraceLevel;
using Zelk2::UI::Cinematics;

namespace
{
	/** A short mono WAV whose sample rate tells the sounds apart. */
	std::string tone(std::uint32_t rate)
	{
		WavSpec spec;
		spec.rate = rate;
		return MakeWav(spec, std::string(400, '\x10'));
	}

	class CinematicsSoundsTest : public CinematicsTest
	{
	protected:
		void SetUp() override
		{
			CinematicsTest::SetUp();
			Zelk2::PreferencesCache::MasterVolume = 0.5f;
			Zelk2::PreferencesCache::SfxVolume = 0.8f;
			Zelk2::PreferencesCache::MusicVolume = 0.25f;
			writeContent("Animations/Cinematics/boom.wav", tone(11025));
			writeContent("Animations/Cinematics/hit.wav", tone(22050));
			writeContent("Animations/Cinematics/broken.wav", "RIFF, but no sound");
			// Five frames; a video of index n + 1 in frame n.
			writeVideo("clip", NativeVideoWriter::Write(CinematicsTesting::countingVideo(8, 4, 5)));
		}

		/** The events' players that are playing, as (sample rate, gain in ten-thousandths) pairs. */
		static std::vector<std::pair<std::int32_t, std::int32_t>> playing(const Cinematics& screen)
		{
			std::vector<std::pair<std::int32_t, std::int32_t>> result;
			for (const Cinematics::SfxEvent& event : screen.GetSfxEvents()) {
				if (event.Player != nullptr && event.Player->isPlaying()) {
					result.emplace_back(event.Player->frequency(), std::int32_t(std::lround(event.Player->gain() * 10000.0f)));
				}
			}
			return result;
		}
	};

	TEST_F(CinematicsSoundsTest, EventsStartAtTheirFramesWithTheirGainAndPan)
	{
		SfxListFile list;
		list.samples = {"Cinematics/boom.wav", "Cinematics/missing.wav", "../boom.wav", "Cinematics/hit.wav", "Cinematics/broken.wav", ""};
		list.events = {
			{1, 0, 255, -127},
			{1, 3, 51, -128},
			{2, 1, 255, 0},
			{2, 2, 255, 0},
			{2, 9, 255, 0},
			{3, 4, 255, 0},
			{3, 5, 255, 0},
			// The last frame is frame 4: an event at the frame count never plays.
			{5, 0, 255, 0},
			{0, 3, 255, 127},
		};
		writeContent("Cinematics/clip.qzsfx", SfxListWriter::Write(list));
		Testing::LogCapture log;
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "names the sound \"../boom.wav\", which lies outside the content folders"));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Audio file \"Cinematics/broken.wav\" cannot be loaded"));

		// Loaded in file order; what is missing, refused or broken stays empty.
		const auto& sounds = screen->GetSfxSounds();
		ASSERT_EQ(sounds.size(), 6u);
		EXPECT_NE(sounds[0], nullptr);
		EXPECT_EQ(sounds[1], nullptr);
		EXPECT_EQ(sounds[2], nullptr);
		EXPECT_NE(sounds[3], nullptr);
		EXPECT_EQ(sounds[4], nullptr);
		EXPECT_EQ(sounds[5], nullptr);

		const auto& events = screen->GetSfxEvents();
		ASSERT_EQ(events.size(), 9u);
		EXPECT_EQ(events[0].Gain, 1.0f);
		EXPECT_EQ(events[0].Pan, -1.0f);
		EXPECT_NEAR(events[1].Pan, -1.00787f, 1e-5f);
		EXPECT_NEAR(events[1].Gain, 0.2f, 1e-6f);

		screen->OnBeginFrame();
		ASSERT_EQ(playing(*screen), (std::vector<std::pair<std::int32_t, std::int32_t>>{{22050, 4000}}));
		const Vorn::AudioBufferPlayer& first = *events[8].Player;
		EXPECT_TRUE(first.hasAngleFlag());
		EXPECT_EQ(first.position().X, 1.0f);

		// Two events of one frame play together.
		screen->OnBeginFrame();
		EXPECT_EQ(playing(*screen), (std::vector<std::pair<std::int32_t, std::int32_t>>{{11025, 4000}, {22050, 800}, {22050, 4000}}));
		EXPECT_EQ(events[0].Player->position().X, -1.0f);
		EXPECT_TRUE(events[1].Player->hasAngleFlag());

		for (int i = 0; i < 6; i++) {
			screen->OnBeginFrame();
		}
		EXPECT_EQ(screen->GetFrameIndex(), 5);
		for (std::size_t i : {2u, 3u, 4u, 5u, 6u, 7u}) {
			EXPECT_EQ(events[i].Player, nullptr) << "event " << i << " stays silent";
		}
		EXPECT_EQ(playing(*screen).size(), 3u) << "nothing stops the sounds but their end";
	}

	TEST_F(CinematicsSoundsTest, ASkippedVideoKeepsItsPlayersUntilTheScreenGoes)
	{
		SfxListFile list;
		list.samples = {"Cinematics/boom.wav"};
		list.events = {{0, 0, 255, 0}, {3, 0, 255, 0}};
		writeContent("Cinematics/clip.qzsfx", SfxListWriter::Write(list));
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		screen->OnBeginFrame();
		ASSERT_EQ(playing(*screen).size(), 1u);
		Vorn::TouchEvent touch;
		touch.type = Vorn::TouchEventType::Down;
		screen->OnTouchEvent(touch);
		EXPECT_EQ(screen->GetFramesLeft(), 0);
		screen->OnBeginFrame();
		screen->OnBeginFrame();
		EXPECT_EQ(playing(*screen).size(), 1u);
		const std::uint32_t source = screen->GetSfxEvents()[0].Player->sourceId();
		ASSERT_TRUE(audio().isSourcePlaying(source));
		screen.reset();
		EXPECT_FALSE(audio().isSourcePlaying(source));
	}

	TEST_F(CinematicsSoundsTest, WithoutAListTheVideoPlaysSilentlyAndItsSoundtrackPlaysAlong)
	{
		writeShipped("Music/clip.qzb", AudioTesting::MakeMod());
		Testing::LogCapture log;
		CallbackLog callback;
		std::unique_ptr<Cinematics> screen = play("clip", callback);
		EXPECT_TRUE(log.contains(TraceLevel::Warning, "SFX playlist for \"clip.qzv\" not found, the video will play without sound effects"));
		EXPECT_TRUE(screen->GetSfxEvents().empty());
		const Vorn::AudioStreamPlayer* music = screen->GetMusic();
		ASSERT_NE(music, nullptr);
		EXPECT_EQ(music->gain(), 0.25f * 0.5f);
		EXPECT_TRUE(music->isSourceRelative());
		EXPECT_FALSE(music->isLooping());
		EXPECT_TRUE(music->isPlaying());

		// A list that is not one: refused, logged, and the video plays on.
		writeContent("Cinematics/other.qzsfx", std::string(40, 'x'));
		writeVideo("other", NativeVideoWriter::Write(CinematicsTesting::countingVideo(8, 4, 2)));
		std::unique_ptr<Cinematics> other = play("other", callback);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load SFX playlist for \"other.qzv\" - Invalid signature"));
		EXPECT_EQ(other->GetMusic(), nullptr);
		other->OnBeginFrame();
		EXPECT_EQ(other->GetFrameIndex(), 1);
	}
}
