/*
 * Feeds hand-built animation libraries to ZT2Anims::Convert and checks the edition it returns, the
 * messages it logs and the pak items it leaves. A test changes fields of a library from
 * AnimLibraryWriter::Empty and passes it to convert, which writes it to a temporary file, runs the
 * import and finalizes the pak so that items can be read back. LogCapture has to exist before the
 * conversion whose messages are checked. Frame decoding is tested without a pak, through decode,
 * which hands a stored block straight to DecodeFrameImage. Libraries that pass through convert are
 * also offered as fuzz seeds.
 */
#include "Fixtures/AnimLibraryWriter.h"
#include "Fixtures/BlockWriter.h"
#include "Fixtures/FuzzSeeds.h"
#include "Fixtures/GameReaderCheck.h"
#include "Fixtures/PakItems.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Shared/IO/PakWriter.h>
#include <Zelk2/Compatibility/ZT2Anims.h>
#include <Zelk2/Compatibility/ZT2Block.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using Fixtures::AnimLibrary;
using Fixtures::AnimLibraryWriter;
using Fixtures::BlockWriter;
using Fixtures::LibraryAnimation;
using Fixtures::LibraryFrame;
using Fixtures::LibrarySample;
using Fixtures::ReadPakItem;
using Haxel::TraceLevel;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakWriter;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::ConversionProgress;
using Zelk2::Compatibility::ZT2Anims;
using Zelk2::Compatibility::ZT2Block;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	/**
		Hands a library to the reader's fuzz target as the whole file (mode 0) and, where its set count
		can be picked, built from its sets' headers and unpacked blocks (mode 1).
	*/
	void keepSeeds(const AnimLibrary& library, const std::string& bytes)
	{
		// The mode byte is built with an explicit length of 1, because a plain "\0" literal would
		// give an empty string and the library's first byte would be taken as the mode.
		Testing::KeepFuzzSeed("ZT2AnimsFuzzer", std::string(1, '\0') + bytes);
		const std::size_t count = library.sets.size();
		// The structured form has no room for a forced set count, header size or magic, so such
		// libraries are kept as whole files only. The count must fit one byte, and counts 1 to 3
		// are left out because those values already stand for 118, 112 and 9 sets.
		if (library.setCount || library.headerSize || library.magic != "ALIB" || count > 255 || (count < 4 && count != 0)) {
			return;
		}
		BlockWriter structured;
		// Mode byte 1, then the set count as a selector: 109, 118, 112 and 9 become 0 to 3, and
		// another count stands for itself, so 18 sets are written as 18.
		structured.U8(1).U8(count == 109 ? 0 : count == 118 ? 1 : count == 112 ? 2 : count == 9 ? 3 : std::uint8_t(count));
		// A library may declare more sets than it writes. The demo case declares 109 and writes
		// 45, so only 45 sets go into the seed.
		const std::size_t written = std::min(library.writtenSets.value_or(count), count);
		for (std::size_t i = 0; i < written; i++) {
			// Only the first eight bytes of the written set are taken; its blocks follow as chunks
			// of their own and are added unpacked, so a mutation changes their content and not
			// compressed data.
			structured.Append(Fixtures::FuzzChunk(AnimLibraryWriter::Set(library.sets[i]).substr(0, 8)));
			for (const std::string& block : AnimLibraryWriter::Blocks(library.sets[i])) {
				structured.Append(Fixtures::FuzzChunk(block));
			}
		}
		Testing::KeepFuzzSeed("ZT2AnimsFuzzer", structured.Data());
	}

	/** Converts `library` into a pak in `dir`; returns the edition and leaves the pak finalized. */
	ZT2Version convert(const TempDir& dir, const AnimLibrary& library, ConversionProgress progress = {})
	{
		const std::string bytes = AnimLibraryWriter::Write(library);
		keepSeeds(library, bytes);
		const std::string path = dir.file("Anims.qza");
		EXPECT_TRUE(Testing::WriteFile(path, bytes));
		PakWriter pak(view(dir.file("Source.pak")), false, false, false);
		const ZT2Version version = ZT2Anims::Convert(view(path), pak, progress);
		// This also runs after a refused library, so a conversion that gives up early must still
		// leave a pak that can be finalized. Tests open Source.pak only after this point.
		EXPECT_TRUE(pak.Finalize());
		return version;
	}

	/** The WAV file the import writes, from the format's table. */
	std::string wave(std::uint32_t rate, std::uint16_t bytesPerSample, const std::string& data)
	{
		BlockWriter w;
		// The RIFF size leaves out its own eight bytes: 4 for "WAVE", 24 for the format chunk and
		// 8 for the data chunk's header make the 36. Four bytes of sound give a size of 40 in a
		// file of 48 bytes.
		w.Append("RIFF").U32(std::uint32_t(data.size()) + 36).Append("WAVE").Append("fmt ").U32(16);
		// Format 1 is PCM, with one channel. For 22050 Hz and two bytes per sample the fields that
		// follow are 44100 bytes per second, 2 bytes per sample frame and 16 bits.
		w.U16(1).U16(1).U32(rate).U32(rate * bytesPerSample).U16(bytesPerSample).U16(std::uint16_t(8 * bytesPerSample));
		w.Append("data").U32(std::uint32_t(data.size())).Append(data);
		return w.Data();
	}

	/** Decodes `frame` from an image block holding `images`. */
	std::vector<std::uint8_t> decode(const std::string& images, ZT2Anims::FrameSection& frame)
	{
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<MemoryStream>(images.data(), std::int64_t(images.size()));
		// An unpacked length of 0 makes this a stored block, so the bytes in `images` reach the
		// decoder exactly as the test wrote them.
		ZT2Block block(stream, std::int32_t(images.size()), 0);
		ZT2Anims::DecodeFrameImage(block, frame);
		// Both sides are clamped to zero before the product, since two negative sizes would
		// otherwise multiply to a positive pixel count.
		const std::size_t pixels = std::size_t(std::max<std::int32_t>(frame.SizeX, 0) * std::max<std::int32_t>(frame.SizeY, 0));
		// A frame without an allocated image comes back as an empty vector, which keeps it apart
		// from an image that was allocated and stayed all zero.
		return frame.ImageData == nullptr ? std::vector<std::uint8_t>() : std::vector<std::uint8_t>(frame.ImageData.get(), frame.ImageData.get() + pixels);
	}
}

// The set count decides the header size, 28 bytes plus 4 per set, and so the edition: 109 sets
// give 464 bytes, and the 18 sets of the unknown case give the 100 bytes named in its message. Two
// further properties split editions that share a size: how many sets the file really holds, and
// how many animations set 65 has.
TEST(ZT2AnimsTest, EditionFollowsTheHeaderSize)
{
	struct Case
	{
		const char* name;
		std::size_t sets;
		// The number of sets really in the file, while the header still declares `sets`; without a
		// value the file is complete.
		std::optional<std::size_t> written;
		// Separates the two complete libraries of 118 sets: with 6 animations in set 65 the result
		// is YuleAnnals, with 5 it is QuietArchive.
		std::size_t set65Animations;
		ZT2Version expected;
		TraceLevel level;
		const char* message;
	};
	const Case cases[] = {
		{"base game", 109, std::nullopt, 0, ZT2Version::BaseGame, TraceLevel::Info, "Detected Zelk Tervane 2 (v1.20/1.23)"},
		{"shareware demo", 109, 45, 0, ZT2Version::BaseGame | ZT2Version::SharewareDemo, TraceLevel::Info,
			"Detected Zelk Tervane 2 (v1.20/1.23): Shareware Demo"},
		{"yule annals", 118, std::nullopt, 6, ZT2Version::YuleAnnals, TraceLevel::Info, "Detected Zelk Tervane 2: Yule Annals"},
		{"quiet archive", 118, std::nullopt, 5, ZT2Version::QuietArchive, TraceLevel::Info, "Detected Zelk Tervane 2: The Quiet Archive"},
		{"quiet archive demo", 118, 100, 6, ZT2Version::Unknown, TraceLevel::Error,
			"Detected Zelk Tervane 2: The Quiet Archive Demo - This version is not supported!"},
		{"winter lark", 112, std::nullopt, 0, ZT2Version::WinterLark, TraceLevel::Info, "Detected Zelk Tervane 2: Winter Lark '98"},
		{"winter lark cut short", 112, 3, 0, ZT2Version::WinterLark, TraceLevel::Info, "Detected Zelk Tervane 2: Winter Lark '98"},
		{"plus extension", 9, std::nullopt, 0, ZT2Version::Unknown, TraceLevel::Error,
			"Detected Zelk Tervane 2 Plus extension - This version is not supported!"},
		{"unknown size", 18, std::nullopt, 0, ZT2Version::Unknown, TraceLevel::Error, "Could not determine the version, header size: 100 bytes"},
	};
	for (const Case& c : cases) {
		AnimLibrary library = AnimLibraryWriter::Empty(c.sets);
		library.writtenSets = c.written;
		// The cases with 9 and 18 sets have no set 65 to resize.
		if (c.sets > 65) {
			library.sets[65].animations.resize(c.set65Animations);
		}
		TempDir dir;
		LogCapture log;
		EXPECT_EQ(c.expected, convert(dir, library)) << c.name;
		EXPECT_TRUE(log.contains(c.level, c.message)) << c.name;
		const std::string missing = "Stream should contain " + std::to_string(c.sets) + " sets, but found " +
									std::to_string(c.written.value_or(c.sets)) + " sets instead!";
		// Compares two booleans, so the warning must appear for a shortened library and must be
		// absent for a complete one. The demo case expects "Stream should contain 109 sets, but
		// found 45 sets instead!".
		EXPECT_EQ(c.written.has_value(), log.contains(TraceLevel::Warning, missing)) << c.name;
	}
}

// Each case spoils one part of an otherwise valid library of 109 sets, so the logged message can
// only come from that part. A refusal shows as ZT2Version::Unknown together with a message at
// Assert level; the process goes on.
TEST(ZT2AnimsTest, BrokenHeadersAreRefused)
{
	struct Case
	{
		const char* name;
		// A plain function pointer is enough, because the lambdas in the table capture nothing.
		void (*change)(AnimLibrary&);
		const char* message;
	};
	const Case cases[] = {
		{"magic", [](AnimLibrary& l) { l.magic = "ALIX"; }, "Invalid magic number"},
		{"signature", [](AnimLibrary& l) { l.signature = 0x00BEBA01; }, "Invalid signature"},
		{"version", [](AnimLibrary& l) { l.version = 0x18080201; }, "Invalid version"},
		{"header size", [](AnimLibrary& l) { l.headerSize = 468; }, "Invalid header size"},
		{"set count beyond the file", [](AnimLibrary& l) {
			 // The size is meant to match the count even in 32 bits: 4 * 0x3FFFFFFF is 0xFFFFFFFC,
			 // and adding 28 wraps to 24. A comparison in 32-bit arithmetic alone would accept
			 // this pair, so the reader has to notice it in another way.
			 l.setCount = 0x3FFFFFFF;
			 l.headerSize = 28 + 4 * 0x3FFFFFFFu;
		 }, "Invalid header size"},
	};
	for (const Case& c : cases) {
		AnimLibrary library = AnimLibraryWriter::Empty(109);
		c.change(library);
		TempDir dir;
		LogCapture log;
		EXPECT_EQ(ZT2Version::Unknown, convert(dir, library)) << c.name;
		EXPECT_TRUE(log.contains(TraceLevel::Assert, c.message)) << c.name;
	}

	// Convert is called directly here, because the helper would create the file that has to be
	// missing. The pak receives nothing and must still finalize.
	TempDir dir;
	PakWriter pak(view(dir.file("Source.pak")), false, false, false);
	LogCapture log;
	EXPECT_EQ(ZT2Version::Unknown, ZT2Anims::Convert(view(dir.file("missing.qza")), pak, {}));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open file \"" + dir.file("missing.qza") + "\" for reading"));
	EXPECT_TRUE(pak.Finalize());
}

TEST(ZT2AnimsTest, SamplesBecomeWaveFiles)
{
	AnimLibrary library = AnimLibraryWriter::Empty(109);
	std::vector<LibrarySample>& samples = library.sets[0].samples;
	samples.resize(8);
	// Bytes of 8-bit samples change from signed to unsigned by flipping the top bit: 00 7F 80 FF
	// is expected back as 80 FF 00 7F.
	samples[0].data = std::string("\x00\x7F\x80\xFF", 4);
	samples[0].sampleRate = 11025;
	// The second flag bit shows that the 16-bit flag is tested by itself and not by comparing the
	// whole value. 16-bit data is expected back unchanged.
	samples[1].flags = ZT2Anims::SampleFlag16Bit | 0x01;
	samples[1].data = std::string("\x01\x00\xFF\xFF", 4);
	// This sample and the next both begin with four zero bytes and differ in the four after them.
	// Here 01 00 00 00 follows, the first eight bytes go and 10 20 becomes 90 A0; there 00 00 00
	// 01 follows and all ten bytes stay.
	samples[2].data = std::string("\x00\x00\x00\x00\x01\x00\x00\x00\x10\x20", 10);
	samples[3].data = std::string("\x00\x00\x00\x00\x00\x00\x00\x01\x05\x20", 10);
	// The ASFF format outweighs the 16-bit flag: the result has one byte per sample, and 10 90
	// becomes 90 10.
	samples[4].format = "ASFF";
	samples[4].flags = ZT2Anims::SampleFlag16Bit;
	samples[4].data = std::string("\x10\x90", 2);
	samples[5].data = "abc";
	// Bytes beyond the sound data force the reader to adjust its offset, which it reports as a
	// warning. Sample 6 proves that the next record is still found at its right place.
	samples[5].surplus = 10;
	samples[6].data = "after";
	// Without any data the item is still written, as a WAV file of nothing but its 44 header
	// bytes.
	samples[7].data = "";
	// A position the game does not use gets no file.
	library.sets[65].samples.resize(1);
	library.sets[65].samples[0].data = "unused";

	TempDir dir;
	LogCapture log;
	EXPECT_EQ(ZT2Version::BaseGame, convert(dir, library));
	EXPECT_TRUE(log.contains(TraceLevel::Info, "Importing audio samples..."));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Adjusting read offset of sample 5 in set 0 by 10 bytes."));

	const std::string pak = dir.file("Source.pak");
	// The rows follow the sample order in set 0: samples 0 and 1 become the two shield_water
	// items, samples 2 to 7 the six bullet_bouncer_upgraded items. Only sample 0 sets a rate; the
	// others come out at 22050.
	struct Case
	{
		const char* item;
		std::uint32_t rate;
		std::uint16_t bytesPerSample;
		std::string data;
	};
	// Four zero bytes and a word that is not sound are dropped; a non-zero ninth byte keeps them.
	const Case cases[] = {
		{"shield_water_1", 11025, 1, std::string("\x80\xFF\x00\x7F", 4)},
		{"shield_water_2", 22050, 2, std::string("\x01\x00\xFF\xFF", 4)},
		{"bullet_bouncer_upgraded_1", 22050, 1, std::string("\x90\xA0", 2)},
		{"bullet_bouncer_upgraded_2", 22050, 1, std::string("\x80\x80\x80\x80\x80\x80\x80\x81\x85\xA0", 10)},
		{"bullet_bouncer_upgraded_3", 22050, 1, std::string("\x90\x10", 2)},
		{"bullet_bouncer_upgraded_4", 22050, 1, std::string("\xE1\xE2\xE3", 3)},
		{"bullet_bouncer_upgraded_5", 22050, 1, std::string("\xE1\xE6\xF4\xE5\xF2", 5)},
		{"bullet_bouncer_upgraded_6", 22050, 1, ""},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.item);
		const std::string bytes = ReadPakItem(pak, std::string("Animations/Weapon/") + c.item + ".wav");
		EXPECT_EQ(wave(c.rate, c.bytesPerSample, c.data), bytes);
		// The game's own loader plays exactly these samples.
		Fixtures::ExpectWaveReadByTheGame(bytes, std::int32_t(c.rate), c.bytesPerSample, c.data);
	}

	EXPECT_EQ("(missing)", ReadPakItem(pak, "Animations/:discard/.wav"));
}

TEST(ZT2AnimsTest, BrokenSampleRecords)
{
	// A record whose chunk leaves no room for its fixed part is skipped; the next one is read.
	AnimLibrary library = AnimLibraryWriter::Empty(109);
	std::vector<LibrarySample>& samples = library.sets[0].samples;
	samples.resize(3);
	samples[0].data = "xyz";
	// The eight bytes of the RIFF tag and size count on top of the chunk size, so 20 is reported
	// as a record of 28 bytes and 1000000 as one of 1000008.
	samples[0].chunkSize = 20;
	samples[1].data = "ok";
	samples[2].data = "long";
	samples[2].chunkSize = 1000000;
	TempDir dir;
	LogCapture log;
	EXPECT_EQ(ZT2Version::BaseGame, convert(dir, library));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Sample 0 in set 0 has a record of 28 bytes that does not fit its block, it is skipped"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Sample 2 in set 0 has a record of 1000008 bytes that does not fit its block, it is skipped"));
	EXPECT_EQ("(missing)", ReadPakItem(dir.file("Source.pak"), "Animations/Weapon/shield_water_1.wav"));
	// The skipped record keeps its number, so sample 1 is still stored as shield_water_2 and does
	// not move up. Flipping the top bits turns "ok", 6F 6B, into EF EB.
	EXPECT_EQ(wave(22050, 1, std::string("\xEF\xEB", 2)), ReadPakItem(dir.file("Source.pak"), "Animations/Weapon/shield_water_2.wav"));

	// A record that is no sample at all refuses the library.
	for (const char* broken : {"riff", "samp", "format"}) {
		// One of the three tags is wrong in each round and the other two are valid, so the check
		// of each tag is proved by itself.
		AnimLibrary refused = AnimLibraryWriter::Empty(109);
		refused.sets[3].samples.resize(1);
		LibrarySample& sample = refused.sets[3].samples[0];
		sample.riff = (std::string(broken) == "riff" ? "RIFX" : "RIFF");
		sample.samp = (std::string(broken) == "samp" ? "SAMX" : "SAMP");
		sample.format = (std::string(broken) == "format" ? "AIFF" : "AS  ");
		TempDir refusedDir;
		LogCapture refusedLog;
		EXPECT_EQ(ZT2Version::Unknown, convert(refusedDir, refused)) << broken;
		EXPECT_TRUE(refusedLog.contains(TraceLevel::Assert, "Invalid sound format")) << broken;
	}

	// So does a sample count beyond the records.
	AnimLibrary short_ = AnimLibraryWriter::Empty(109);
	// Declares one sample while the set holds no record. Unlike a record of bad size, which is
	// skipped, this ends the whole conversion.
	short_.sets[0].sampleCount = 1;
	TempDir shortDir;
	LogCapture shortLog;
	EXPECT_EQ(ZT2Version::Unknown, convert(shortDir, short_));
	EXPECT_TRUE(shortLog.contains(TraceLevel::Assert, "Invalid sound format"));
}

TEST(ZT2AnimsTest, SetsThatAreNotUsedAreSkippedWithoutProgress)
{
	AnimLibrary library = AnimLibraryWriter::Empty(109);
	// A wrong set magic drops the set with its sample, but the library is still accepted.
	library.sets[1].magic = "ANIX";
	library.sets[1].samples.resize(1);
	library.sets[1].samples[0].data = "bat";
	library.sets[7].samples.resize(1);
	library.sets[7].samples[0].data = "tharn";
	// Only the first animation gets a frame. Both count in the progress, so the total is two.
	library.sets[7].animations.resize(2);
	library.sets[7].animations[0].frames.resize(1);

	std::vector<float> reported;
	// ConversionProgress is given the address of this callback, so it is a named object that
	// outlives the conversion.
	const ConversionProgress::Callback callback = [&reported](float value) { reported.push_back(value); };
	TempDir dir;
	EXPECT_EQ(ZT2Version::BaseGame, convert(dir, library, ConversionProgress(&callback, 0.0f, 0.95f * 0.25f)));
	EXPECT_EQ("(missing)", ReadPakItem(dir.file("Source.pak"), "Animations/Bat/noise.wav"));
	EXPECT_NE("(missing)", ReadPakItem(dir.file("Source.pak"), "Animations/Tharn/appear_2.wav"));

	// Sets report into the first 20 % of the range, one value per used set; the two animations into
	// the next 70 %, the one sample into the rest.
	const float a = 0.95f * 0.25f;
	// Of the 109 sets one has the wrong magic and reports nothing, which leaves 108 values; two
	// animations and one sample follow. This is an ASSERT because the lines below index into the
	// vector.
	ASSERT_EQ(108u + 2u + 1u, reported.size());
	EXPECT_FLOAT_EQ(0.2f * a * 1.0f / 109.0f, reported[0]);
	// The second value belongs to set 2, so it is 3/109 of the share: a skipped set leaves a gap,
	// and the position in the library counts, not the number of sets used.
	EXPECT_FLOAT_EQ(0.2f * a * 3.0f / 109.0f, reported[1]);
	EXPECT_FLOAT_EQ(0.2f * a, reported[107]);
	// With a = 0.2375 the sets end at 0.0475, the first of two animations adds half of 0.7a and
	// gives 0.130625, the second ends at 0.21375, and the only sample reaches a.
	EXPECT_FLOAT_EQ(0.2f * a + 0.7f * a * 0.5f, reported[108]);
	EXPECT_FLOAT_EQ(0.9f * a, reported[109]);
	EXPECT_FLOAT_EQ(0.9f * a + (1.0f - 0.9f) * a, reported[110]);
}

// An image is a four-byte header followed by codes. 0x80 ends the row, a larger code copies as
// many bytes as its low seven bits say, and a smaller one skips that many pixels. For a frame of
// width 2, 82 01 02 80 81 03 fills the first row with 1 2, moves down and writes 3.
TEST(ZT2AnimsTest, FrameDecoding)
{
	struct Case
	{
		const char* name;
		std::int16_t width;
		std::int16_t height;
		std::string images;
		std::vector<std::uint8_t> expected;
		bool translucent;
	};
	// The explicit length is needed because the header consists of zero bytes, at which a plain
	// literal would end.
	const std::string header("\x00\x00\x00\x00", 4);
	// A skip of zero moves no pixel forward, so the case with 5000 zeros ends only if the decoder
	// also stops at the end of its block. The last case sets the top bit of the first header word,
	// which is what turns Translucent on.
	const Case cases[] = {
		{"a break at the start leaves the first row empty", 2, 2, header + "\x80\x82\x01\x02", {0, 0, 1, 2}, false},
		{"two breaks leave an empty row", 2, 3, header + "\x82\x01\x02\x80\x80\x81\x03", {1, 2, 0, 0, 3, 0}, false},
		{"a full row and a break do not skip a row", 2, 2, header + "\x82\x01\x02\x80\x81\x03", {1, 2, 3, 0}, false},
		{"a break in a row moves to the next one", 3, 2, header + "\x81\x01\x80\x81\x02", {1, 0, 0, 2, 0, 0}, false},
		{"skips", 3, 1, header + "\x02\x81\x09", {0, 0, 9}, false},
		{"a copy past the frame is cut", 2, 1, header + "\x85\x01\x02\x03\x04\x05", {1, 2}, false},
		{"a copy past the block reads zeros", 3, 1, header + "\x83\x07", {7, 0, 0}, false},
		{"codes that run out leave the rest empty", 2, 2, header + "\x81\x05", {5, 0, 0, 0}, false},
		{"zero skips end with the block", 2, 1, header + std::string(5000, '\0'), {0, 0}, false},
		{"translucent", 1, 1, std::string("\x00\x80\x00\x00\x81\x04", 6), {4}, true},
	};
	for (const Case& c : cases) {
		ZT2Anims::FrameSection frame;
		frame.SizeX = c.width;
		frame.SizeY = c.height;
		// The decoder sets Translucent while it reads the header, so this call has to come before
		// the check of the flag.
		EXPECT_EQ(c.expected, decode(c.images, frame)) << c.name;
		EXPECT_EQ(c.translucent, frame.Translucent) << c.name;
	}

	// An address outside the block decodes nothing; an empty frame allocates nothing.
	ZT2Anims::FrameSection outside;
	outside.SizeX = 2;
	outside.SizeY = 1;
	// The block holds seven bytes, so address 100 lies beyond it. The 2x1 image is still allocated
	// and stays zero.
	outside.ImageAddress = 100;
	EXPECT_EQ((std::vector<std::uint8_t>{0, 0}), decode(header + "\x82\x01\x02", outside));
	ZT2Anims::FrameSection empty;
	empty.SizeY = 5;
	decode(header, empty);
	EXPECT_EQ(nullptr, empty.ImageData);
}

// Each fault sits in a set of its own, so the set number in a warning tells which one was found.
// None of them refuses the library: an animation or frame that cannot be used is dropped and the
// conversion still returns BaseGame.
TEST(ZT2AnimsTest, AnimationsAreBoundedByTheirBlocks)
{
	AnimLibrary library = AnimLibraryWriter::Empty(109);
	// More frames declared than the frame block holds.
	library.sets[0].animations.resize(1);
	LibraryAnimation& declared = library.sets[0].animations[0];
	declared.frames.resize(2);
	declared.frames[0].sizeX = 1;
	declared.frames[0].sizeY = 1;
	declared.frames[0].codes = "\x81\x01";
	// Overrides the count in the header while two frames are written, so the reader has to limit
	// itself to the two its block holds.
	declared.frameCount = 60000;
	// A box beyond 16 bits.
	LibraryAnimation wide;
	LibraryFrame far;
	far.sizeX = 10;
	far.sizeY = 1;
	far.hotspotX = -32768;
	wide.frames = {far};
	library.sets[1].animations = {wide};
	// Sizes no legacy frame has.
	LibraryFrame huge;
	huge.sizeX = 32767;
	huge.sizeY = 32767;
	LibraryFrame negative;
	negative.sizeX = -4;
	negative.sizeY = 3;
	library.sets[2].animations.resize(1);
	library.sets[2].animations[0].frames = {huge, negative};
	// A few bytes of hotspots that would spread one-pixel frames over a sheet of millions of pixels,
	// and a frame of a size legacy frames may have, from a file too small to hold either.
	LibraryFrame topLeft;
	topLeft.sizeX = 1;
	topLeft.sizeY = 1;
	topLeft.hotspotX = -3000;
	topLeft.hotspotY = -3000;
	LibraryFrame bottomRight = topLeft;
	bottomRight.hotspotX = 3000;
	bottomRight.hotspotY = 3000;
	library.sets[3].animations.resize(1);
	// The hotspots lie 6000 pixels apart on both axes, so a box around both one-pixel frames
	// measures 6001 a side. Four such boxes already need 144048004 pixels, close to the 144240100
	// the warning names.
	library.sets[3].animations[0].frames = {topLeft, bottomRight, topLeft, bottomRight};
	LibraryFrame large;
	// This is 4194304 pixels. The size itself is allowed, so the refusal depends on the length of
	// the file.
	large.sizeX = 2048;
	large.sizeY = 2048;
	library.sets[4].animations.resize(1);
	library.sets[4].animations[0].frames = {large};

	TempDir dir;
	LogCapture log;
	EXPECT_EQ(ZT2Version::BaseGame, convert(dir, library));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Animation 0 of set 0 declares 60000 frames, but its block holds only 2"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Animation 0 of set 1 does not fit a box of 16-bit size, it is skipped"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Frame 0 of animation 0 in set 2 has unusable size 32767x32767, it is left empty"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Frame 1 of animation 0 in set 2 has unusable size -4x3, it is left empty"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning,
		"Animation 0 of set 3 needs a sheet of 144240100 pixels, more than a library of this size can hold, it is skipped"));
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Frame 0 of animation 0 in set 4 has unusable size 2048x2048, it is left empty"));
}
