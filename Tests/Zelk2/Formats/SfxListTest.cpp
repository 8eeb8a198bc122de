// The sound-effect list of a cinematic, read from files the fixture writer makes: its sounds and
// events, its refusals, a list cut short, and sound paths that would leave the content folders.

#include "Zelk2/UI/Fixtures/SfxListWriter.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Zelk2/Formats/SfxList.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Fixtures::SfxEvent;
using Fixtures::SfxListFile;
using Fixtures::SfxListWriter;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Zelk2::Formats::ReadSfxList;
using Zelk2::Formats::SfxListContent;

namespace
{
	// `size` is the size told to the reader; a negative one stands for the real number of bytes. A
	// test can thus claim 64 MiB while holding a few bytes. The name "clip" is what turns up as
	// "clip.qzv" in the log messages.
	bool read(const std::string& bytes, SfxListContent& content, std::int64_t size = -1)
	{
		Testing::KeepFuzzSeed("SfxListFuzzer", bytes);
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		return ReadSfxList(stream, size >= 0 ? size : std::int64_t(bytes.size()), "clip", content);
	}

	std::vector<std::string> paths(const SfxListContent& content)
	{
		std::vector<std::string> result;
		for (const auto& path : content.Sounds) {
			result.push_back(Testing::str(path));
		}
		return result;
	}

	// The values sit at the edges of their fields: a gain of 255, pans of -128 and 127, and a
	// frame that fills all four bytes. Two events share frame 200 and must keep their order.
	TEST(SfxListTest, SoundsAndEventsAreReadInFileOrder)
	{
		SfxListFile file;
		file.version = 0;
		// The empty name keeps its slot, so index 2 still means the third sound.
		file.samples = {"Cinematics/opening_boom_1.wav", "", "Weapon/shield_water_1.wav"};
		file.events = {{200, 0, 255, -127}, {200, 2, 64, 127}, {0x12345678, 5, 0, -128}};
		SfxListContent content;
		ASSERT_TRUE(read(SfxListWriter::Write(file), content));
		EXPECT_EQ(paths(content), (std::vector<std::string>{"Cinematics/opening_boom_1.wav", "", "Weapon/shield_water_1.wav"}));
		// Asserted rather than expected, because the lines below index the events.
		ASSERT_EQ(content.Events.size(), 3u);
		EXPECT_EQ(content.Events[0].Frame, 200u);
		EXPECT_EQ(content.Events[0].Sound, 0);
		EXPECT_EQ(content.Events[0].Gain, 255);
		EXPECT_EQ(content.Events[0].Pan, -127);
		EXPECT_EQ(content.Events[1].Sound, 2);
		EXPECT_EQ(content.Events[1].Pan, 127);
		EXPECT_EQ(content.Events[2].Frame, 0x12345678u);
		EXPECT_EQ(content.Events[2].Sound, 5) << "an index past the sounds is kept; its events are silent";
		EXPECT_EQ(content.Events[2].Pan, -128);
	}

	// A refused path becomes an empty entry instead of being dropped, so the sound indices in the
	// events still fit. Refused are a leading "..", a backslash, an absolute path, a drive letter
	// and a ".." further inside.
	TEST(SfxListTest, SoundPathsThatWouldLeaveTheContentFoldersStayEmpty)
	{
		SfxListFile file;
		file.samples = {"../secret.wav", "Common\\jump.wav", "/etc/sound.wav", "C:/sound.wav", "Common/../../x.wav", "Common/jump.wav"};
		file.events = {{1, 0, 255, 0}};
		SfxListContent content;
		LogCapture log;
		ASSERT_TRUE(read(SfxListWriter::Write(file), content));
		EXPECT_EQ(paths(content), (std::vector<std::string>{"", "", "", "", "", "Common/jump.wav"}));
		// One warning for each refused name; the sixth path is accepted silently.
		EXPECT_EQ(log.count(TraceLevel::Warning), 5u);
		EXPECT_TRUE(log.contains(TraceLevel::Warning,
			"SFX playlist for \"clip.qzv\" names the sound \"../secret.wav\", which lies outside the content folders; its events stay silent"));
		ASSERT_EQ(content.Events.size(), 1u);
	}

	TEST(SfxListTest, AListCutShortReadsZerosForWhatIsMissing)
	{
		SfxListFile file;
		file.samples = {"Common/jump.wav"};
		file.events = {{300, 0, 200, 10}};
		// Three events are announced but one is stored. The read still succeeds, and events 1 and
		// 2 come out as zeros.
		file.eventCount = 3;
		SfxListContent content;
		ASSERT_TRUE(read(SfxListWriter::Write(file), content));
		ASSERT_EQ(content.Events.size(), 3u);
		EXPECT_EQ(content.Events[0].Frame, 300u);
		for (std::size_t i : {1u, 2u}) {
			EXPECT_EQ(content.Events[i].Frame, 0u);
			EXPECT_EQ(content.Events[i].Sound, 0);
			EXPECT_EQ(content.Events[i].Gain, 0);
		}

		// Two sounds announced, one there: the second reads as empty, and so do the events after it.
		SfxListFile cut;
		cut.samples = {"Common/jump.wav"};
		cut.sampleCount = 2;
		cut.events = {};
		cut.eventCount = 0;
		SfxListContent shortContent;
		const std::string bytes = SfxListWriter::Write(cut) + std::string(2, '\0');
		ASSERT_TRUE(read(bytes, shortContent));
		EXPECT_EQ(paths(shortContent), (std::vector<std::string>{"Common/jump.wav", ""}));
		EXPECT_TRUE(shortContent.Events.empty());
	}

	// The first two cases fail on the claimed size, the others on a single header field changed in
	// an otherwise valid list. Magic, type and version share one message, so the log does not tell
	// which of them was wrong.
	TEST(SfxListTest, ListsOfAnotherKindOrSizeAreRefused)
	{
		struct Case
		{
			const char* name;
			SfxListFile file;
			// The size claimed to `read`, where -1 means the real one; 0x4000000 is 64 × 1024 ×
			// 1024.
			std::int64_t size;
			const char* message;
		};
		SfxListFile valid;
		valid.samples = {"a.wav", "b.wav"};
		SfxListFile wrongMagic = valid;
		wrongMagic.magic = 0x2095A59FF0BFBBEE;
		SfxListFile wrongType = valid;
		wrongType.contentType = 8;
		SfxListFile newer = valid;
		newer.version = 2;
		const Case cases[] = {
			{"16 bytes", SfxListFile{}, 16, "Cannot load SFX playlist for \"clip.qzv\" - Unexpected file size"},
			{"64 MiB", valid, 0x4000000, "Cannot load SFX playlist for \"clip.qzv\" - Unexpected file size"},
			{"another magic", wrongMagic, -1, "Cannot load SFX playlist for \"clip.qzv\" - Invalid signature"},
			{"another type", wrongType, -1, "Cannot load SFX playlist for \"clip.qzv\" - Invalid signature"},
			{"version 2", newer, -1, "Cannot load SFX playlist for \"clip.qzv\" - Invalid signature"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			// Each case has its own capture and content, so nothing left by an earlier case can
			// satisfy the checks.
			LogCapture log;
			SfxListContent content;
			EXPECT_FALSE(read(SfxListWriter::Write(c.file), content, c.size));
			EXPECT_TRUE(log.contains(TraceLevel::Error, c.message));
			// A refused list must leave the content empty as well as return false.
			EXPECT_TRUE(content.Sounds.empty());
			EXPECT_TRUE(content.Events.empty());
		}
	}
}
