/*
 * Checks where ContentResolver finds music: an override, the user folder, the content folder and
 * then the source folder. Each test puts small WAV files with different sample rates into a
 * temporary tree and recognises the copy that was opened by the rate of its player. The resolver
 * is one shared object, so the fixture sets its folders before each test and resets them
 * afterwards.
 */
#include "Vorn/Audio/AudioTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Vorn/Audio/AudioStreamPlayer.h>

#include <Shared/Containers/String.h>

#include <gtest/gtest.h>

#include <filesystem>

using namespace AudioTesting;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::ContentResolver;

namespace
{
	class MusicLookupTest : public ::testing::Test
	{
	protected:
		MusicLookupTest()
		{
			for (const char* folder : {"user/Music", "content/Music", "source"}) {
				std::filesystem::create_directories(dir.file(folder));
			}
			resolver.SetContentRoots(dir.file("user").c_str(), dir.file("content").c_str(), dir.file("cache").c_str(), dir.file("source").c_str());
		}

		~MusicLookupTest() override
		{
			// Settings left on the shared resolver would reach later tests. This body runs before
			// dir is destroyed, so the resolver lets go of the folders while they still exist.
			resolver.SetHeadless(false);
			resolver.SetContentPathOverride(nullptr);
			resolver.SetContentRoots("", "", "", "");
		}

		/** A tiny WAV whose sample rate tells which copy was opened. */
		void Put(const std::string& relativePath, std::uint32_t rate)
		{
			WavSpec spec;
			spec.rate = rate;
			ASSERT_TRUE(Testing::WriteFile(dir.file(relativePath), MakeWav(spec, std::string(64, '\0'))));
		}

		/** The sample rate of the music found, 0 when none. */
		std::int32_t Lookup(const char* name)
		{
			// A rate of 0 can stand for "not found" because every file the tests write has a rate
			// above it.
			std::unique_ptr<Vorn::AudioStreamPlayer> player = resolver.GetMusic(name);
			return player != nullptr ? player->frequency() : 0;
		}

		Testing::TempDir dir;
		ContentResolver& resolver = ContentResolver::Get();
	};
}

TEST_F(MusicLookupTest, UserContentComesFirstThenContentThenTheSourceFolderInAnyCase)
{
	Put("user/Music/song.wav", 11025);
	Put("content/Music/song.wav", 22050);
	// The upper-case name on disk has to be found by both spellings asked for below.
	Put("source/SONG.WAV", 44100);
	EXPECT_EQ(Lookup("song.wav"), 11025);
	std::filesystem::remove(dir.file("user/Music/song.wav"));
	EXPECT_EQ(Lookup("song.wav"), 22050);
	std::filesystem::remove(dir.file("content/Music/song.wav"));
	EXPECT_EQ(Lookup("song.wav"), 44100);
	EXPECT_EQ(Lookup("Song.Wav"), 44100);
	EXPECT_EQ(Lookup("other.wav"), 0);
}

TEST_F(MusicLookupTest, WithoutUserContentTheContentFolderIsFirst)
{
	// An empty user root switches that folder off, so the copy put there must be passed over
	// although it exists.
	resolver.SetContentRoots("", dir.file("content").c_str(), dir.file("cache").c_str(), dir.file("source").c_str());
	Put("user/Music/song.wav", 11025);
	Put("content/Music/song.wav", 22050);
	EXPECT_EQ(Lookup("song.wav"), 22050);
}

TEST_F(MusicLookupTest, OverrideWinsWhenItAnswers)
{
	Put("content/Music/song.wav", 22050);
	Put("downloaded.wav", 8000);
	const std::string downloaded = dir.file("downloaded.wav");
	// The path is captured by value, so the callback the resolver keeps does not depend on a local
	// variable of the test.
	resolver.SetContentPathOverride([downloaded](StringView name) -> String {
		if (name == "song.wav") {
			return String(downloaded.c_str());
		}
		if (name == "gone.wav") {
			return String("/nonexistent/gone.wav");
		}
		return String();
	});
	EXPECT_EQ(Lookup("song.wav"), 8000);
	Put("content/Music/other.wav", 16000);
	EXPECT_EQ(Lookup("other.wav"), 16000); // an empty answer means no override
	// This copy would be found without the override, so the 0 below shows that a failed override
	// does not fall back to the folders.
	Put("content/Music/gone.wav", 16000);
	EXPECT_EQ(Lookup("gone.wav"), 0); // an override that names nothing readable gives nothing
}

TEST_F(MusicLookupTest, HeadlessGivesNoMusic)
{
	Put("content/Music/song.wav", 22050);
	resolver.SetHeadless(true);
	EXPECT_TRUE(resolver.IsHeadless());
	EXPECT_EQ(Lookup("song.wav"), 0);
}

TEST_F(MusicLookupTest, AFolderOfThatNameIsNoMusic)
{
	// Folders with the name of the song stand in both places searched first. They must count
	// neither as music nor as the end of the search, which goes on to the source folder.
	std::filesystem::create_directories(dir.file("user/Music/song.wav"));
	std::filesystem::create_directories(dir.file("content/Music/song.wav"));
	EXPECT_EQ(Lookup("song.wav"), 0);
	Put("source/song.wav", 44100);
	EXPECT_EQ(Lookup("song.wav"), 44100);
}
