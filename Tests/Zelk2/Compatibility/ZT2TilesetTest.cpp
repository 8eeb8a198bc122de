/*
 * Builds legacy tile sets in memory, converts them with ZT2Tileset and checks the result pixel by
 * pixel, along with the palette, masks and log messages. A Conversion does the round trip in its
 * constructor: it writes the legacy bytes to a temporary folder, opens them, converts them and
 * loads the output, which read() then parses. Tests on refused or damaged input look at the return
 * values and at a LogCapture, which has to exist before the call whose messages it should hold.
 */
#include "Fixtures/ConvertedFileReader.h"
#include "Fixtures/GameReaderCheck.h"
#include "Fixtures/LegacyTilesetWriter.h"

#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/ZT2Tileset.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

using Fixtures::LegacyTile;
using Fixtures::LegacyTileset;
using Fixtures::LegacyTilesetWriter;
using Fixtures::ReadTilesetFile;
using Fixtures::TilesetFile;
using Haxel::TraceLevel;
using Testing::LogCapture;
using Testing::TempDir;
using Testing::view;
using Zelk2::Compatibility::ZT2Tileset;
using Zelk2::Compatibility::ZT2Version;

namespace
{
	struct Conversion
	{
		TempDir dir;
		std::unique_ptr<ZT2Tileset> tileset = std::make_unique<ZT2Tileset>();
		bool opened = false;
		bool converted = false;
		std::string output;

		// The whole conversion runs here, and its outcome is left in the two flags. Convert runs
		// only after a successful Open, so for a refused file converted stays false and output
		// stays empty.
		explicit Conversion(const LegacyTileset& legacy)
		{
			const std::string bytes = LegacyTilesetWriter::Write(legacy);
			Testing::KeepFuzzSeed("ZT2TilesetFuzzer", bytes);
			EXPECT_TRUE(Testing::WriteFile(dir.file("legacy.qzt"), bytes));
			opened = tileset->Open(view(dir.file("legacy.qzt")), false);
			if (opened) {
				converted = tileset->Convert(view(dir.file("converted.qzt")));
				output = Testing::ReadFile(dir.file("converted.qzt"));
			}
		}

		// Needs a conversion that succeeded: an empty output fails the first expectation, which
		// then reports 0 bytes. The result is returned by value, so it can be used after the
		// Conversion is gone.
		TilesetFile read() const
		{
			TilesetFile file;
			EXPECT_TRUE(ReadTilesetFile(output, file)) << output.size() << " bytes";
			Fixtures::ExpectTileSetReadByTheGame(output, file);
			return file;
		}
	};

	// A mask has one bit for each of the 32 x 32 pixels, which makes 128 bytes. Counting up from
	// the seed gives every byte of a mask a different value, so a shifted or swapped mask shows:
	// seed 9 gives 9, 10, up to 136.
	std::string maskOf(std::uint8_t seed)
	{
		std::string mask(128, '\0');
		for (std::size_t i = 0; i < mask.size(); i++) {
			mask[i] = char(seed + i);
		}
		return mask;
	}
}

TEST(ZT2TilesetTest, IndexedTileSetConvertsAndReadsBack)
{
	LegacyTileset legacy = LegacyTilesetWriter::Indexed(10);
	legacy.palette[5] = 0x40112233;	// alpha stored inverted: 0x40 becomes 0xBF
	legacy.tiles[2].mask = maskOf(9);
	// Tile 3: only the first pixel of each row is drawn.
	legacy.tiles[3].alpha.assign(128, '\0');
	// A row of 32 pixels takes 4 bytes, so row * 4 is the first byte of each row, and its lowest
	// bit is the leftmost pixel.
	for (std::size_t row = 0; row < 32; row++) {
		legacy.tiles[3].alpha[row * 4] = '\x01';
	}
	// Tile 4's image lies beyond the image block: a blank tile.
	legacy.tiles[4].imageAddress = 0x00FFFFFF;
	const Conversion conversion(legacy);
	ASSERT_TRUE(conversion.opened);
	ASSERT_TRUE(conversion.converted);
	EXPECT_EQ(ZT2Version::BaseGame, conversion.tileset->Version);
	EXPECT_EQ("Synthetic Tiles", Testing::str(conversion.tileset->Name));

	const TilesetFile file = conversion.read();
	EXPECT_EQ(2, file.version);
	EXPECT_EQ(0x60, file.flags);
	EXPECT_EQ(1, file.channels);
	EXPECT_EQ(10, file.count);
	EXPECT_EQ(32u, file.width);
	// Ten tiles stay in a single column, 10 * 32 pixels high.
	EXPECT_EQ(320u, file.height);
	// Index 0 is the transparent entry and comes out as zero whatever the other entries hold.
	EXPECT_EQ(0u, file.palette[0]);
	EXPECT_EQ(0xBF112233u, file.palette[5]);
	EXPECT_EQ(0xFF000000u | (7u * 0x010101u), file.palette[7]);
	EXPECT_EQ(0, std::memcmp(file.masks[2].data(), maskOf(9).data(), 128));
	EXPECT_EQ(std::vector<bool>(10, false), file.trueColor);
	for (std::uint32_t tile = 0; tile < 10; tile++) {
		for (std::uint32_t y = 0; y < 32; y++) {
			for (std::uint32_t x = 0; x < 32; x++) {
				// Tile n is filled with index n + 1, so even tile 0 differs from the 0 of a pixel
				// that is not drawn.
				std::uint8_t expected = std::uint8_t(tile + 1);
				if (tile == 4 || (tile == 3 && x != 0)) {
					expected = 0;
				}
				ASSERT_EQ(expected, *file.At(x, 32 * tile + y)) << tile << ": " << x << "," << y;
			}
		}
	}
	// No partial file may be left beside the output after a successful conversion.
	EXPECT_FALSE(Testing::PathExists(conversion.dir.file("converted.qzt.part")));
}

TEST(ZT2TilesetTest, ColumnsOfTheAtlas)
{
	struct Case
	{
		std::int32_t tiles;
		std::int32_t columns;
	};
	// An atlas 1024 pixels high has 32 rows. Three columns would hold 96 tiles, so 100 tiles need
	// four; 1024 tiles fill 32 columns exactly, and one more tile adds a row instead of a column.
	for (const Case c : {Case{1, 1}, Case{10, 1}, Case{100, 4}, Case{1025, 32}, Case{1024, 32}, Case{3, 1}}) {
		EXPECT_EQ(c.columns, ZT2Tileset::ChooseColumns(c.tiles)) << c.tiles;
	}

	// 1025 tiles fit no atlas within 1024 x 1024: 32 columns of 33 rows.
	const Conversion large(LegacyTilesetWriter::Indexed(1025, 0x201));
	ASSERT_TRUE(large.converted);
	const TilesetFile file = large.read();
	EXPECT_EQ(1024u, file.width);
	EXPECT_EQ(1056u, file.height);
	// The last tile, number 1024, starts row 32 in column 0, at y = 32 * 32 = 1024. Its index is
	// 1024 % 250 + 1 = 25, the same as 1025 % 250.
	EXPECT_EQ(1025 % 250 + 0, *file.At(0, 1024));
	// The 31 places after the last tile stay blank; x = 32 is the first of them.
	EXPECT_EQ(0, *file.At(32, 1024));
}

TEST(ZT2TilesetTest, OneTrueColorTileMakesTheAtlasTrueColor)
{
	LegacyTileset legacy = LegacyTilesetWriter::Indexed(3, 0x300);
	legacy.tiles[1].trueColor = true;
	// A true colour tile has four bytes for each pixel: 32 * 32 * 4 = 4096. An indexed one has
	// 1024.
	legacy.tiles[1].image.assign(4096, '\0');
	for (std::size_t i = 0; i < 4096; i += 4) {
		legacy.tiles[1].image[i] = '\x11';
		legacy.tiles[1].image[i + 1] = '\x22';
		legacy.tiles[1].image[i + 2] = '\x33';
		legacy.tiles[1].image[i + 3] = '\x44';
	}
	// Index 0 throughout, to see that it becomes fully transparent in a true colour atlas too.
	legacy.tiles[2].image.assign(1024, '\0');
	const Conversion conversion(legacy);
	EXPECT_EQ(ZT2Version::PlusExtension, conversion.tileset->Version);
	EXPECT_EQ(4096, conversion.tileset->GetMaxTiles());
	const TilesetFile file = conversion.read();
	ASSERT_EQ(4, file.channels);
	EXPECT_EQ(std::vector<bool>({false, true, false}), file.trueColor);
	// Tile 0 is indexed, so its index 1 is looked up in the palette, giving the opaque grey 01 01
	// 01. The true colour tile below it keeps its four bytes as they were, alpha included.
	EXPECT_EQ(0, std::memcmp(file.At(0, 0), "\x01\x01\x01\xFF", 4));
	EXPECT_EQ(0, std::memcmp(file.At(5, 32 + 5), "\x11\x22\x33\x44", 4));
	EXPECT_EQ(0, std::memcmp(file.At(5, 64 + 5), "\0\0\0\0", 4));
}

TEST(ZT2TilesetTest, VersionWordChoosesTheRecordCount)
{
	struct Case
	{
		std::uint16_t word;
		ZT2Version version;
		std::int32_t maxTiles;
	};
	for (const Case c : {Case{0x200, ZT2Version::BaseGame, 1024}, Case{0x201, ZT2Version::QuietArchive, 4096}, Case{0x300, ZT2Version::PlusExtension, 4096}}) {
		LegacyTileset legacy = LegacyTilesetWriter::Indexed(2, c.word);
		legacy.tiles[1].mask = maskOf(3);
		const Conversion conversion(legacy);
		ASSERT_TRUE(conversion.opened);
		EXPECT_EQ(c.version, conversion.tileset->Version);
		EXPECT_EQ(c.maxTiles, conversion.tileset->GetMaxTiles());
		// The mask is read from tile 1, not tile 0, so its position among the masks is tested for
		// each version as well.
		EXPECT_EQ(0, std::memcmp(conversion.tileset->Tiles[1].Mask, maskOf(3).data(), 128)) << c.word;
	}
}

TEST(ZT2TilesetTest, OpaquePaletteWhenNothingIsOpaque)
{
	// Stored alpha is inverted, so 0xFF in every entry would make the whole palette transparent.
	// In that case the colours are expected to come out opaque, except entry 0, which stays
	// transparent.
	LegacyTileset legacy = LegacyTilesetWriter::Indexed(1);
	for (std::uint32_t i = 0; i < 256; i++) {
		legacy.palette[i] = 0xFF000000u | (i * 0x010203u & 0xFFFFFFu);
	}
	const TilesetFile file = Conversion(legacy).read();
	EXPECT_EQ(0u, file.palette[0]);
	for (std::uint32_t i = 1; i < 256; i++) {
		ASSERT_EQ(0xFF000000u | (i * 0x010203u & 0xFFFFFFu), file.palette[i]) << i;
	}
}

TEST(ZT2TilesetTest, MaskFixesOfKnownTileSets)
{
	{
		LegacyTileset legacy = LegacyTilesetWriter::Indexed(200);
		legacy.title = "Inferno Night";
		LogCapture log;
		const Conversion conversion(legacy);
		EXPECT_EQ(1u, log.count(TraceLevel::Info));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Applying \"Inferno Night\" tileset mask fix"));
		const TilesetFile file = conversion.read();
		// All 200 masks are compared, so a fix that touches a tile outside its list fails as well.
		// The tiles start with empty masks, and the listed ones become solid.
		for (std::int32_t t = 0; t < 200; t++) {
			const bool solid = (t == 142 || t == 143 || t == 146 || t == 152 || t == 153 || t == 156);
			EXPECT_EQ(solid ? std::string(128, '\xFF') : std::string(128, '\0'), std::string(reinterpret_cast<const char*>(file.masks[t].data()), 128)) << t;
		}
	}
	{
		LegacyTileset legacy = LegacyTilesetWriter::Indexed(900);
		legacy.title = "Town House 1";
		legacy.tiles[827].mask = maskOf(1);
		const TilesetFile file = Conversion(legacy).read();
		std::string rows(128, '\0');
		// With 4 bytes to a row, bytes 24 to 35 are rows 6, 7 and 8.
		std::memset(rows.data() + 24, 0xFF, 12);
		for (std::int32_t t : {826, 828, 829}) {
			EXPECT_EQ(rows, std::string(reinterpret_cast<const char*>(file.masks[t].data()), 128)) << t;
		}
		// Tile 827 lies between the changed tiles but keeps the mask it came with, and tile 825,
		// just before them, stays empty.
		EXPECT_EQ(maskOf(1), std::string(reinterpret_cast<const char*>(file.masks[827].data()), 128));
		EXPECT_EQ(std::string(128, '\0'), std::string(reinterpret_cast<const char*>(file.masks[825].data()), 128));
	}
	{
		LegacyTileset legacy = LegacyTilesetWriter::Indexed(190);
		legacy.title = "Castle 1 Night";
		legacy.tiles[184].mask = maskOf(77);
		// Tile 189 has a mask of its own, so the check shows that the fix replaces it with the one
		// of tile 184 instead of only filling an empty mask.
		legacy.tiles[189].mask = maskOf(5);
		const TilesetFile file = Conversion(legacy).read();
		EXPECT_EQ(maskOf(77), std::string(reinterpret_cast<const char*>(file.masks[189].data()), 128));
	}
}

TEST(ZT2TilesetTest, RefusedFiles)
{
	struct Case
	{
		const char* what;
		LegacyTileset legacy;
		TraceLevel level;
		const char* message;
	};
	LegacyTileset magic = LegacyTilesetWriter::Indexed(1);
	magic.magic = "TILF";
	LegacyTileset signature = LegacyTilesetWriter::Indexed(1);
	signature.signature = 0xAFBEADDF;
	LegacyTileset negative = LegacyTilesetWriter::Indexed(1);
	negative.tileCount = -1;
	LegacyTileset tooMany = LegacyTilesetWriter::Indexed(1);
	// One more than the 1024 tiles this version can hold, the smallest count that has to be
	// refused.
	tooMany.tileCount = 1025;
	for (const Case& c : {Case{"magic", magic, TraceLevel::Assert, "Invalid magic string"}, Case{"signature", signature, TraceLevel::Assert, "Invalid signature"},
			 Case{"negative count", negative, TraceLevel::Error, "declares -1 tiles, but holds at most 1024"},
			 Case{"too many", tooMany, TraceLevel::Error, "declares 1025 tiles, but holds at most 1024"}}) {
		LogCapture log;
		const Conversion conversion(c.legacy);
		EXPECT_FALSE(conversion.opened) << c.what;
		EXPECT_TRUE(log.contains(c.level, c.message)) << c.what;
		// The messages of the format name no file: the file is named once beside them.
		const bool named = log.contains(TraceLevel::Warning, "\"" + conversion.dir.file("legacy.qzt") + "\" was not converted");
		// Comparing the two booleans tests both directions: the extra warning must appear for the
		// Assert messages and must be absent for the Error ones.
		EXPECT_EQ(named, c.level == TraceLevel::Assert) << c.what;
	}

	LogCapture log;
	ZT2Tileset missing;
	EXPECT_FALSE(missing.Open("/nonexistent/a.qzt", false));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot open file \"/nonexistent/a.qzt\" for reading"));
}

TEST(ZT2TilesetTest, TileSetsWithoutTilesOrWithDamagedBlocksAreNotConverted)
{
	// Each converted to a tile set no level could load: an empty file, or only blank tiles.
	const std::string good = LegacyTilesetWriter::Write(LegacyTilesetWriter::Indexed(2));
	std::uint32_t packedInfo = 0;
	// The packed size of the tile records is stored at byte 230. The records start at byte 262 and
	// the images follow them directly, so 262 + packedInfo is the start of the image block.
	std::memcpy(&packedInfo, good.data() + 230, 4);
	// A deflate block of the reserved type: the block cannot be unpacked at all.
	auto damaged = [&good](std::size_t blockStart) {
		std::string bytes = good;
		// The two bytes skipped are the zlib header. In 0xFF the lowest bit marks a final block
		// and the next two bits give type 3, which deflate reserves.
		bytes[blockStart + 2] = '\xFF';
		bytes[blockStart + 3] = '\xFF';
		return bytes;
	};
	const struct
	{
		const char* name;
		std::string bytes;
		const char* reason;
	} cases[] = {
		{"no tiles", LegacyTilesetWriter::Write(LegacyTilesetWriter::Indexed(0)), "holds no tiles"},
		{"damaged tile records", damaged(262), "has no readable tile records"},
		{"damaged tile images", damaged(262 + packedInfo), "has no readable tile images"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		Testing::KeepFuzzSeed("ZT2TilesetFuzzer", c.bytes);
		TempDir dir;
		ASSERT_TRUE(Testing::WriteFile(dir.file("legacy.qzt"), c.bytes));
		LogCapture log;
		ZT2Tileset tileset;
		EXPECT_FALSE(tileset.Open(view(dir.file("legacy.qzt")), false));
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Tile set \"" + dir.file("legacy.qzt") + "\" " + c.reason + "; it is not converted"));
	}

	// Nor does a tile set without tiles write an empty file when asked to.
	TempDir dir;
	// Open is never called on this object, so it has no tiles when Convert runs.
	ZT2Tileset none;
	LogCapture log;
	EXPECT_FALSE(none.Convert(view(dir.file("converted.qzt"))));
	EXPECT_FALSE(Testing::PathExists(dir.file("converted.qzt")));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "holds no tiles; \"" + dir.file("converted.qzt") + "\" is not written"));
}

TEST(ZT2TilesetTest, AnUnwritableOutputIsReported)
{
	const Conversion some(LegacyTilesetWriter::Indexed(2));
	LogCapture log;
	// The folder "missing" was never created, so the output cannot be opened although the tile set
	// itself converted before.
	EXPECT_FALSE(some.tileset->Convert(view(some.dir.file("missing/converted.qzt"))));
	EXPECT_TRUE(log.contains(TraceLevel::Assert, "Cannot open file for writing"));
}
