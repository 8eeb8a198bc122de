// What the custom-level list reads of a level file: the name and author, and the "PRVW" picture
// behind every section of the level (tile sets, overrides, texts, animated tiles, layers, the sprite
// layer's events and the off-grid ones), with the chunk's checks and the chunks around it.

#include "Fixtures/LevelFileWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelPreview.h>
#include <Zelk2/Formats/LevelReader.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Fixtures::LevelFile;
using Fixtures::LevelFileChunk;
using Fixtures::LevelFileWriter;

namespace
{
	// Builds a picture row by row from the top, as 0xRRGGBB without alpha. Red follows the column
	// and green the row, so a swapped axis or channel changes the result. The pixel at x 4, y 2 is
	// 0x1C1640: 4 * 7 = 28 and 2 * 11 = 22.
	std::vector<std::uint32_t> gradient(std::int32_t width, std::int32_t height)
	{
		std::vector<std::uint32_t> colours;
		for (std::int32_t y = 0; y < height; y++) {
			for (std::int32_t x = 0; x < width; x++) {
				colours.push_back(std::uint32_t(x * 7 & 0xFF) << 16 | std::uint32_t(y * 11 & 0xFF) << 8 | 0x40);
			}
		}
		return colours;
	}

	/** A level with something in every section before the chunk list. */
	LevelFile busyLevel()
	{
		LevelFile level;
		// This bit puts the palette block into the body, ahead of the named palettes.
		level.levelFlags = 0x04;
		level.displayName = "Busy";
		level.secondaryText = "Someone";
		level.namedPalettes.push_back({"night", {}});
		Fixtures::LevelFileTileSet embedded;
		// 0x01 adds the remapping table to the record and 0x04 the embedded data, so both optional
		// parts have to be stepped over.
		embedded.flags = 0x05;
		embedded.name = "extra";
		embedded.embedded = std::string(3000, 'e');
		level.tileSets.push_back(embedded);
		level.imageOverrides.resize(2);
		level.maskOverrides.resize(1);
		level.texts = {"first", std::string(700, 't')};
		level.animatedTiles.resize(2);
		level.animatedTiles[1].frames = {{0, 1}, {0, 2}, {1, 3}};
		level.layers.push_back(LevelFileWriter::TileLayer(7, 5));
		level.layers.push_back(LevelFileWriter::SpriteLayer(6, 4));
		level.layers.push_back(LevelFileWriter::TileLayer(3, 9));
		// One event for each cell of the 6 by 4 sprite layer.
		level.events.resize(24);
		// Bit 0x02 stores two generator bytes, and a clear bit 0x01 stores 16 parameter bytes.
		// Events 3, 5 and 7 therefore take 21, 19 and 5 bytes; a wrong size for one would shift
		// the chunk list.
		level.events[3].flags = 0x02;
		level.events[5].flags = 0x00;
		level.events[5].params[15] = 9;
		level.events[7].flags = 0x03;
		level.offGridEvents.resize(2);
		level.offGridEvents[0].x = 500;
		level.offGridEvents[1].event.flags = 0x00;
		return level;
	}

	// The stream is gone when this returns, so the preview must hold pixels of its own for the
	// callers to check.
	bool readPreview(const std::string& file, Zelk2::Formats::LevelPreview& preview)
	{
		Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
		return Zelk2::Formats::ReadLevelPreview(stream, preview);
	}

	std::string write(const LevelFile& level)
	{
		const std::string file = LevelFileWriter::Write(level);
		Testing::KeepFuzzSeed("LevelPreviewFuzzer", file);
		return file;
	}
}

TEST(LevelPreviewTest, ThePictureBehindEverySectionBecomesRgbaRowsFromTheTop)
{
	LevelFile level = busyLevel();
	// Two foreign chunks stand before the picture, which is found only if their lengths are
	// stepped over correctly.
	level.chunks.push_back({{'m', 'e', 't', 'a'}, std::string(40, 'm'), std::nullopt});
	level.chunks.push_back({{'X', 'T', 'R', 'A'}, "other", std::nullopt});
	const std::vector<std::uint32_t> colours = gradient(5, 3);
	level.chunks.push_back(LevelFileWriter::PreviewChunk(5, 3, colours));
	Zelk2::Formats::LevelPreview preview;
	ASSERT_TRUE(readPreview(write(level), preview));
	// The loop below indexes the pixels by the size of the source picture, so wrong sides must
	// stop the test first.
	ASSERT_EQ(preview.Width, 5);
	ASSERT_EQ(preview.Height, 3);
	for (std::size_t i = 0; i < colours.size(); i++) {
		const std::uint32_t c = colours[i];
		// Red moves to the lowest byte, blue to the third, and alpha becomes 255: 0x1C1640 is
		// expected as 0xFF40161C.
		const std::uint32_t expected = (c >> 16 & 0xFF) | (c >> 8 & 0xFF) << 8 | (c & 0xFF) << 16 | 0xFF000000u;
		ASSERT_EQ(preview.Pixels[i], expected) << "pixel " << i;
	}
}

TEST(LevelPreviewTest, OnlyAWholeFirstPreviewWithSidesOfOneTo1024IsTaken)
{
	// A set chunkCount is written in place of the true number of chunks. Where the preview is
	// refused, the expected width is 0.
	struct Case
	{
		const char* name;
		std::vector<LevelFileChunk> chunks;
		std::optional<std::uint32_t> chunkCount;
		bool taken;
		std::int32_t width;
	};
	const LevelFileChunk good = LevelFileWriter::PreviewChunk(4, 2, gradient(4, 2));
	const LevelFileChunk wide = LevelFileWriter::PreviewChunk(1024, 1, gradient(1024, 1));
	const LevelFileChunk zeroWidth = LevelFileWriter::PreviewChunk(0, 2, {});
	const LevelFileChunk tooHigh = LevelFileWriter::PreviewChunk(1, 1025, {});
	// Too short to count as the first preview, so the search goes on to the next chunk, while
	// zeroWidth ends it.
	LevelFileChunk short3 = good;
	short3.data.resize(3);
	LevelFileChunk lacksAByte = good;
	lacksAByte.data.resize(good.data.size() - 1);
	// The data stays whole and just the length field is one too small; the good chunk after it
	// must not be taken instead.
	LevelFileChunk claimsLess = good;
	claimsLess.length = std::uint32_t(good.data.size() - 1);
	// The length runs far past the body, yet the pixels it needs are there, so the picture is
	// taken.
	LevelFileChunk claimsMore = good;
	claimsMore.length = 0x7FFFFFF0u;
	// Stepping over this chunk leaves the body, so a good preview behind it is out of reach.
	LevelFileChunk pastTheEnd{{'B', 'I', 'G', '!'}, "x", 0x7FFFFFF0u};
	LevelFileChunk lowerCase{{'p', 'r', 'v', 'w'}, good.data, std::nullopt};
	const Case cases[] = {
		{"good", {good}, std::nullopt, true, 4},
		{"sides of 1024 by 1", {wide}, std::nullopt, true, 1024},
		{"width 0", {zeroWidth}, std::nullopt, false, 0},
		{"height 1025", {tooHigh}, std::nullopt, false, 0},
		{"three bytes are no preview: the next one counts", {short3, good}, std::nullopt, true, 4},
		{"pixels cut by the chunk's end", {lacksAByte}, std::nullopt, false, 0},
		{"a length below the pixels", {claimsLess, good}, std::nullopt, false, 0},
		{"a length past the data, pixels whole", {claimsMore}, std::nullopt, true, 4},
		{"a chunk past the end before it", {pastTheEnd, good}, std::nullopt, false, 0},
		{"a failing first preview hides the second", {zeroWidth, good}, std::nullopt, false, 0},
		{"a lower-case tag is another chunk", {lowerCase}, std::nullopt, false, 0},
		{"a count beyond the chunks", {good}, 1000000u, true, 4},
		{"a count of none", {good}, 0u, false, 0},
		{"no chunk list", {}, std::nullopt, false, 0},
	};
	for (const Case& c : cases) {
		LevelFile level;
		level.layers.push_back(LevelFileWriter::SpriteLayer(2, 2));
		level.chunks = c.chunks;
		level.chunkCount = c.chunkCount;
		Zelk2::Formats::LevelPreview preview;
		EXPECT_EQ(readPreview(write(level), preview), c.taken) << c.name;
		EXPECT_EQ(preview.Width, c.width) << c.name;
		EXPECT_EQ(preview.Pixels != nullptr, c.taken) << c.name;
	}
}

TEST(LevelPreviewTest, AFileThatIsNoLevelOrEndsEarlyHasNoPicture)
{
	LevelFile level = busyLevel();
	level.chunks.push_back(LevelFileWriter::PreviewChunk(2, 2, gradient(2, 2)));
	const std::string whole = write(level);
	Zelk2::Formats::LevelPreview preview;
	// Fills the preview that the loop below reuses, so the null checks there prove that a failed
	// read drops the earlier picture.
	ASSERT_TRUE(readPreview(whole, preview));

	LevelFile wrongVersion = level;
	wrongVersion.version = 2;
	LevelFile cutBody = level;
	// The cut counts unpacked bytes: the packed data is valid but unpacks to a body 20 bytes
	// short. The last case below instead loses 30 bytes of the packed data itself.
	cutBody.cutBodyAt = LevelFileWriter::Body(level).size() - 20;
	for (const auto& [name, file] : {std::pair<const char*, std::string>{"not a level", "hello"}, {"cut prefix", whole.substr(0, 12)},
			 {"another version", write(wrongVersion)}, {"body cut inside the pixels", write(cutBody)},
			 {"truncated packed data", whole.substr(0, whole.size() - 30)}}) {
		EXPECT_FALSE(readPreview(file, preview)) << name;
		EXPECT_EQ(preview.Pixels, nullptr) << name;
	}
}

TEST(LevelPreviewTest, TheNamesAreTheFirstTwoStringsOfTheProperties)
{
	LevelFile level = busyLevel();
	const std::string file = write(level);
	Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
	Zelk2::Formats::LevelFileHeader header;
	// Has to run first: it fills the header and leaves the stream at the packed body, where
	// ReadLevelNames goes on.
	ASSERT_TRUE(Zelk2::Formats::LevelReader::ReadHeader(stream, header));
	Haxel::Containers::String name, author;
	Zelk2::Formats::ReadLevelNames(stream, header, "busy.qzl", name, author);
	EXPECT_EQ(Testing::str(name), "Busy");
	EXPECT_EQ(Testing::str(author), "Someone");
}
