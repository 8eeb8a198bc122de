// Tile sets read into atlas textures of 34 × 34 slots, with their masks, spans, opacity and flags.

#include "Zelk2/ContentWindowTest.h"
#include "Vorn/Graphics/RenderTestSupport.h"
#include "Zelk2/Tiles/Fixtures/TileSetWriter.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Tiles/TileSet.h>

#include <gtest/gtest.h>

using ContentTesting::ContentFolder;
using Fixtures::TileSetFile;
using Fixtures::TileSetWriter;
using Haxel::TraceLevel;
using Zelk2::ContentResolver;
using Zelk2::Tiles::TileSet;

namespace
{
	/** 32 × 32 pixels of one index. */
	std::vector<std::uint8_t> plainTile(std::uint8_t index)
	{
		return std::vector<std::uint8_t>(32 * 32, index);
	}

	std::array<std::uint8_t, 128> fullMask()
	{
		std::array<std::uint8_t, 128> mask;
		mask.fill(0xFF);
		return mask;
	}

	class ContentResolverTileSetsTest : public ContentTesting::ContentWindowTest
	{
	protected:
		static std::unique_ptr<TileSet> read(const std::string& bytes, bool applyPalette = false, const std::uint8_t* remapping = nullptr)
		{
			Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
			return resolver().RequestTileSet(stream, "Fixture", 0, applyPalette, remapping, nullptr, true);
		}
	};

	TEST_F(ContentResolverTileSetsTest, TilesLandInSlotsWithTheirFlagsOpacityAndMasks)
	{
		TileSetFile file;
		file.tileCount = 10;
		// A second row of tiles beyond the tile count: drawn into the atlas, but given no flags.
		file.height = 64;
		file.tiles.resize(20, plainTile(0));
		file.tiles[0] = plainTile(5);
		file.tiles[1][3 * 32 + 4] = 7;
		for (int i = 10; i < 20; i++) {
			file.tiles[i] = plainTile(9);
		}
		file.masks.resize(10);
		file.masks[0] = fullMask();
		// L-shaped: column 0 has a gap between row 0 and rows 2..31.
		file.masks[1] = Fixtures::tileMask([](int x, int y) { return (x == 0 && y != 1) || y == 31; });
		file.masks[2] = Fixtures::tileMask([](int x, int y) { return x == 0 && y >= 3 && y <= 7; });

		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file));
		ASSERT_NE(tileSet, nullptr);
		EXPECT_EQ(tileSet->Path, "Fixture");
		EXPECT_TRUE(tileSet->HasTextures);
		EXPECT_EQ(tileSet->TileCount, 10);
		ASSERT_EQ(tileSet->Textures.size(), 1u);
		EXPECT_EQ(tileSet->Textures[0]->GetWidth(), 340);
		EXPECT_EQ(tileSet->Textures[0]->GetHeight(), 68);
		// Colour 0 of the base palette is transparent: the indices alone.
		EXPECT_EQ(tileSet->Textures[0]->GetFormat(), Vorn::PixelFormat::R8);
		EXPECT_EQ(tileSet->Textures[0]->GetMinFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(tileSet->Textures[0]->GetMagFiltering(), Vorn::SamplerFilter::Nearest);
		EXPECT_EQ(tileSet->TilesPerRow, 10);
		EXPECT_EQ(tileSet->TilesPerTexture, 20);
		EXPECT_TRUE(tileSet->IsIndexed());

		// Index 5 is (10, 20, 30): red differs from 128 and blue is not 0, from row 0 on.
		ASSERT_NE(tileSet->TileFlags, nullptr);
		EXPECT_EQ(tileSet->TileFlags[0], 0xC0);
		EXPECT_TRUE(tileSet->IsTileOpaque.test(0));
		// Index 7 is (7, 14, 21) at row 3.
		EXPECT_EQ(tileSet->TileFlags[1], 0xC3);
		EXPECT_FALSE(tileSet->IsTileOpaque.test(1));
		EXPECT_EQ(tileSet->TileFlags[3], 32);
		EXPECT_FALSE(tileSet->IsTileOpaque.test(3));

		EXPECT_TRUE(tileSet->IsMaskFilled.test(0));
		EXPECT_FALSE(tileSet->IsMaskEmpty.test(0));
		EXPECT_TRUE(tileSet->IsMaskContiguous.test(0));
		EXPECT_FALSE(tileSet->IsMaskEmpty.test(1));
		EXPECT_FALSE(tileSet->IsMaskFilled.test(1));
		EXPECT_FALSE(tileSet->IsMaskContiguous.test(1));
		const std::uint8_t* spans = tileSet->MaskSpans.get() + 2 * TileSet::SpanBytesPerTile;
		EXPECT_EQ(spans[0], 3);
		EXPECT_EQ(spans[1], 7);
		EXPECT_EQ(spans[2], 0xFF);
		EXPECT_EQ(spans[3], 0xFF);
		EXPECT_TRUE(tileSet->IsMaskContiguous.test(2));
		EXPECT_TRUE(tileSet->IsMaskEmpty.test(3));
		EXPECT_FALSE(tileSet->IsMaskFilled.test(3));
		const std::uint8_t* emptySpans = tileSet->MaskSpans.get() + 3 * TileSet::SpanBytesPerTile;
		EXPECT_EQ(std::vector<std::uint8_t>(emptySpans, emptySpans + 64), std::vector<std::uint8_t>(64, 0));
	}

	TEST_F(ContentResolverTileSetsTest, EverySlotHoldsItsTileInsideABorderRepeatingTheTilesEdges)
	{
		// Tile 1 of a 2 × 1 image: every pixel's index differs from its neighbours', so a misplaced pixel shows.
		TileSetFile file;
		file.columns = 2;
		file.tileCount = 2;
		file.tiles = {plainTile(3), plainTile(0)};
		for (int y = 0; y < 32; y++) {
			for (int x = 0; x < 32; x++) {
				file.tiles[1][y * 32 + x] = std::uint8_t(1 + (x + 3 * y) % 200);
			}
		}
		std::uint8_t remapping[256];
		for (int i = 0; i < 256; i++) {
			remapping[i] = std::uint8_t(i == 0 ? 0 : i + 1 < 256 ? i + 1 : 255);
		}
		std::vector<std::uint8_t> atlas;
		std::int32_t atlasWidth = 0, atlasHeight = 0;
		ContentResolver::SetTileAtlasUpload([&](const std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool indexed) {
			EXPECT_TRUE(indexed);
			atlas.assign(pixels, pixels + width * height);
			atlasWidth = width, atlasHeight = height;
			return true;
		});
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file), false, remapping);
		ContentResolver::SetTileAtlasUpload({});
		ASSERT_NE(tileSet, nullptr);
		ASSERT_EQ(atlasWidth, 68);
		ASSERT_EQ(atlasHeight, 34);
		auto at = [&](int x, int y) { return atlas[std::size_t(y) * 68 + std::size_t(x)]; };
		auto tile = [&](int x, int y) { return remapping[file.tiles[1][std::size_t(y) * 32 + std::size_t(x)]]; };
		// Slot 0 holds tile 0 (index 3 remapped to 4) up to its border.
		EXPECT_EQ(at(0, 0), 4);
		EXPECT_EQ(at(33, 33), 4);
		for (int y = 0; y < 32; y++) {
			for (int x = 0; x < 32; x++) {
				ASSERT_EQ(at(34 + 1 + x, 1 + y), tile(x, y)) << x << ", " << y;
			}
			// Left and right borders repeat the first and last columns.
			EXPECT_EQ(at(34, 1 + y), tile(0, y));
			EXPECT_EQ(at(67, 1 + y), tile(31, y));
		}
		for (int x = 0; x < 32; x++) {
			EXPECT_EQ(at(35 + x, 0), tile(x, 0));
			EXPECT_EQ(at(35 + x, 33), tile(x, 31));
		}
		// Corners repeat the tile's corners.
		EXPECT_EQ(at(34, 0), tile(0, 0));
		EXPECT_EQ(at(67, 0), tile(31, 0));
		EXPECT_EQ(at(34, 33), tile(0, 31));
		EXPECT_EQ(at(67, 33), tile(31, 31));
		EXPECT_TRUE(tileSet->Textures.empty());
	}

	TEST_F(ContentResolverTileSetsTest, TilesWithoutMaskBytesCountAsEmptyAndFilled)
	{
		TileSetFile file;
		file.tileCount = 3;
		file.masks = {fullMask(), fullMask(), fullMask()};
		file.maskSize = 128;
		// The writer writes all three masks; the reader takes the first 128 bytes and the rest of the block is left.
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file));
		ASSERT_NE(tileSet, nullptr);
		EXPECT_TRUE(tileSet->IsMaskFilled.test(0));
		EXPECT_FALSE(tileSet->IsMaskEmpty.test(0));
		for (int tile : {1, 2}) {
			EXPECT_TRUE(tileSet->IsMaskEmpty.test(tile));
			EXPECT_TRUE(tileSet->IsMaskFilled.test(tile));
			EXPECT_FALSE(tileSet->HasMaskBytes(tile));
		}
	}

	TEST_F(ContentResolverTileSetsTest, AnAtlasTallerThanTheDeviceAllowsIsSplitByRowsOfSlots)
	{
		registerDevice([](RenderTesting::ChosenDevice& device) {
			device.version(3, 3).with(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize, 100);
		});
		TileSetFile file;
		file.columns = 2;
		file.tileCount = 60;
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file));
		ASSERT_NE(tileSet, nullptr);
		ASSERT_EQ(tileSet->Textures.size(), 15u);
		for (const auto& texture : tileSet->Textures) {
			EXPECT_EQ(texture->GetWidth(), 68);
			EXPECT_EQ(texture->GetHeight(), 68);
		}
		EXPECT_EQ(tileSet->TilesPerRow, 2);
		EXPECT_EQ(tileSet->TilesPerTexture, 4);
	}

	TEST_F(ContentResolverTileSetsTest, TheFilesPaletteBecomesTheBasePaletteAndAnOpaqueColourZeroGivesTwoChannels)
	{
		TileSetFile file;
		file.tileCount = 1;
		file.tiles = {plainTile(3)};
		for (std::uint32_t i = 0; i < 256; i++) {
			file.palette[i] = 0xFF000000u | i;
		}
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file), true);
		ASSERT_NE(tileSet, nullptr);
		EXPECT_EQ(resolver().GetPalettes()[0], 0xFF000000u);
		EXPECT_EQ(resolver().GetPalettes()[3], 0xFF000003u);
		ASSERT_EQ(tileSet->Textures.size(), 1u);
		EXPECT_EQ(tileSet->Textures[0]->GetFormat(), Vorn::PixelFormat::RG8);
		// Index 3 is (3, 0, 0): red and green differ from 128, blue is 0.
		EXPECT_EQ(tileSet->TileFlags[0], 0x40);
	}

	TEST_F(ContentResolverTileSetsTest, TransparencyIsDecidedOnTheStoredIndexBeforeRemapping)
	{
		TileSetFile file;
		file.tileCount = 2;
		file.tiles = {plainTile(3), plainTile(0)};
		std::uint8_t remapping[256];
		for (int i = 0; i < 256; i++) {
			remapping[i] = std::uint8_t(i);
		}
		remapping[3] = 0;
		remapping[0] = 9;
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file), false, remapping);
		ASSERT_NE(tileSet, nullptr);
		// Stored 3, drawn as index 0: still opaque, though nothing of it is visible.
		EXPECT_TRUE(tileSet->IsTileOpaque.test(0));
		EXPECT_EQ(tileSet->TileFlags[0], 32);
		// Stored 0 stays transparent whatever the table says.
		EXPECT_FALSE(tileSet->IsTileOpaque.test(1));
		EXPECT_EQ(tileSet->TileFlags[1], 32);
	}

	TEST_F(ContentResolverTileSetsTest, TrueColourTilesMakeAFourChannelAtlas)
	{
		TileSetFile file;
		file.imageFormat = 4;
		file.tileCount = 2;
		file.trueColor = {true, false};
		std::vector<std::uint8_t> colour(32 * 32 * 4);
		for (std::size_t i = 0; i < colour.size(); i += 4) {
			colour[i] = 128, colour[i + 1] = 128, colour[i + 2] = 0, colour[i + 3] = 255;
		}
		// The second tile holds indices: its first byte, with the fourth as alpha.
		std::vector<std::uint8_t> indices(32 * 32 * 4, 0);
		indices[(5 * 32) * 4] = 5, indices[(5 * 32) * 4 + 3] = 255;
		file.tiles = {colour, indices};
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file));
		ASSERT_NE(tileSet, nullptr);
		ASSERT_EQ(tileSet->Textures.size(), 1u);
		EXPECT_EQ(tileSet->Textures[0]->GetFormat(), Vorn::PixelFormat::RGBA8);
		EXPECT_FALSE(tileSet->IsIndexed());
		EXPECT_TRUE(tileSet->IsTileOpaque.test(0));
		// Grey without blue: no colour bits.
		EXPECT_EQ(tileSet->TileFlags[0], 0);
		EXPECT_FALSE(tileSet->IsTileOpaque.test(1));
		EXPECT_EQ(tileSet->TileFlags[1], 0xC0 | 5);
	}

	TEST_F(ContentResolverTileSetsTest, AHeadlessResolverKeepsTheMasksAndLeavesTexturesAndPaletteAlone)
	{
		TileSetFile file;
		file.tileCount = 2;
		file.tiles = {plainTile(5), plainTile(5)};
		file.masks = {fullMask()};
		file.palette.fill(0xFF00FF00u);
		const std::uint32_t before = resolver().GetPalettes()[1];
		resolver().SetHeadless(true);
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file), true);
		resolver().SetHeadless(false);
		ASSERT_NE(tileSet, nullptr);
		EXPECT_FALSE(tileSet->HasTextures);
		EXPECT_TRUE(tileSet->Textures.empty());
		EXPECT_EQ(tileSet->TileFlags, nullptr);
		EXPECT_EQ(tileSet->TilesPerRow, 0);
		EXPECT_TRUE(tileSet->IsMaskFilled.test(0));
		EXPECT_TRUE(tileSet->IsMaskEmpty.test(1));
		EXPECT_EQ(resolver().GetPalettes()[1], before);
	}

	TEST_F(ContentResolverTileSetsTest, LZ4ImagesAreReportedOnceAndLeaveEveryTileTransparent)
	{
		TileSetFile file;
		file.flags = 0x08;
		file.tileCount = 20;
		file.height = 64;
		file.tiles.assign(20, plainTile(5));
		file.masks = {fullMask()};
		Testing::LogCapture log;
		std::unique_ptr<TileSet> tileSet = read(TileSetWriter::Write(file));
		ASSERT_NE(tileSet, nullptr);
		std::size_t reports = 0;
		for (const auto& record : log.records()) {
			reports += (record.message.find("has its image content in LZ4") != std::string::npos);
		}
		EXPECT_EQ(reports, 1u);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Tileset \"Fixture\" has its image content in LZ4, which this build does not support"));
		EXPECT_FALSE(tileSet->IsTileOpaque.test(0));
		EXPECT_EQ(tileSet->TileFlags[0], 32);
		EXPECT_TRUE(tileSet->IsMaskFilled.test(0));
	}

	TEST_F(ContentResolverTileSetsTest, FilesThatCannotBeRightAreRefusedWithTheirMessage)
	{
		struct Case
		{
			const char* name;
			void (*forge)(TileSetFile&);
			const char* message;
		};
		const Case cases[] = {
			{"version", [](TileSetFile& f) { f.version = 1; }, "Tile set \"Fixture\" has invalid signature"},
			{"negative block", [](TileSetFile& f) { f.compressedSize = -1; }, "Tile set \"Fixture\" has invalid signature"},
			{"cut lead", [](TileSetFile& f) { f.cutAt = 20; }, "Tile set \"Fixture\" has invalid signature"},
			{"image format", [](TileSetFile& f) { f.imageFormat = 3; }, "cannot hold its 4 tiles"},
			{"negative width", [](TileSetFile& f) { f.width = -32; }, "cannot hold its 4 tiles"},
			{"huge image", [](TileSetFile& f) { f.height = 0x7FFFFFE0; }, "cannot hold its 4 tiles"},
			{"wide image", [](TileSetFile& f) { f.width = 32 * 100000; }, "cannot hold its 4 tiles"},
			{"mask size", [](TileSetFile& f) { f.maskSize = 0xFFFFFFFFu; }, "Tile set \"Fixture\" claims 4294967295 bytes of masks for 4 tiles"},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			TileSetFile file;
			file.tileCount = 4;
			c.forge(file);
			Testing::LogCapture log;
			EXPECT_EQ(read(TileSetWriter::Write(file)), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Error, c.message));
		}
	}

	TEST_F(ContentResolverTileSetsTest, ATruncatedImageIsRefusedWithItsReason)
	{
		TileSetFile file;
		file.tileCount = 10;
		// Indices that change from pixel to pixel: the chunks are far more than the fewest that could
		// hold the image, so a cut is only found where the data ends.
		std::vector<std::uint8_t> varied(32 * 32);
		for (std::size_t i = 0; i < varied.size(); i++) {
			varied[i] = std::uint8_t(1 + (i * 7) % 13);
		}
		file.tiles.assign(10, varied);
		file.masks = {fullMask()};
		const std::string whole = TileSetWriter::Write(file);
		ASSERT_NE(read(whole), nullptr);
		// Cut anywhere in the image, down to its last byte: the tiles past the cut would be filler.
		for (const std::size_t cut : {std::size_t(8), std::size_t(1)}) {
			SCOPED_TRACE(cut);
			Testing::LogCapture log;
			EXPECT_EQ(read(whole.substr(0, whole.size() - cut)), nullptr);
			EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tile set \"Fixture\": Its image ends in band"));
		}
		// Headless, the image is not read: the masks alone are loaded as before.
		resolver().SetHeadless(true);
		std::unique_ptr<TileSet> masksOnly = read(whole.substr(0, whole.size() - 8));
		resolver().SetHeadless(false);
		ASSERT_NE(masksOnly, nullptr);
		EXPECT_TRUE(masksOnly->IsMaskFilled.test(0));
	}

	TEST_F(ContentResolverTileSetsTest, AFewBytesClaimingThousandsOfTilesAreRefusedBeforeTheAtlas)
	{
		// 480 bytes that claim 29,204 tiles: the image cannot be in them, in either coding. As LZ4, which
		// is not decoded, every tile went through the atlas as transparent filler, some 30 million pixels.
		struct Restore
		{
			~Restore()
			{
				ContentResolver::SetTileAtlasUpload({});
			}
		} restore;
		std::int64_t uploaded = 0;
		ContentResolver::SetTileAtlasUpload([&uploaded](const std::uint8_t*, std::int32_t width, std::int32_t height, bool) {
			uploaded += std::int64_t(width) * height;
			return true;
		});
		for (const std::uint8_t flags : {std::uint8_t(0x08), std::uint8_t(0)}) {
			SCOPED_TRACE(int(flags));
			TileSetFile file;
			file.flags = flags;
			file.tileCount = 29204;
			file.cutAt = 480;
			const std::string bytes = TileSetWriter::Write(file);
			ASSERT_EQ(bytes.size(), 480u);
			Testing::LogCapture log;
			uploaded = 0;
			QoiTesting::CountingStream input(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
			EXPECT_EQ(resolver().RequestTileSet(input, "Fixture", 0, false, nullptr, nullptr, true), nullptr);
			EXPECT_EQ(uploaded, 0);
			EXPECT_LE(input.reads, bytes.size());
			EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tile set \"Fixture\": Its image of 320x93472 pixels cannot be in the 0 bytes that follow"));

			// Headless, only the masks are read: the ones the cut block did not hold are empty, as zeros are.
			resolver().SetHeadless(true);
			Haxel::IO::MemoryStream masksOnly(bytes.data(), std::int64_t(bytes.size()));
			std::unique_ptr<TileSet> tileSet = resolver().RequestTileSet(masksOnly, "Fixture", 0, false, nullptr, nullptr, true);
			resolver().SetHeadless(false);
			ASSERT_NE(tileSet, nullptr);
			EXPECT_EQ(tileSet->TileCount, 29204);
			EXPECT_TRUE(tileSet->IsMaskEmpty.test(29203));
			EXPECT_FALSE(tileSet->IsMaskFilled.test(29203));
			EXPECT_FALSE(tileSet->IsMaskContiguous.test(29203));
		}

		// The bytes of a whole image are enough, however few: one colour is one byte per 62 pixels.
		TileSetFile plain;
		plain.tileCount = 40;
		plain.tiles.assign(40, plainTile(0));
		uploaded = 0;
		EXPECT_NE(read(TileSetWriter::Write(plain)), nullptr);
		EXPECT_EQ(uploaded, 340 * 136);
	}

	TEST_F(ContentResolverTileSetsTest, TileSetsAreFoundByNameOrThroughTheOverride)
	{
		TileSetFile file;
		file.tileCount = 1;
		_content->Write("Tilesets/Castle.qzt", TileSetWriter::Write(file));
		std::unique_ptr<TileSet> tileSet = resolver().RequestTileSetByName("Castle", 0, false, nullptr);
		ASSERT_NE(tileSet, nullptr);
		// The name, not the path, names the tile set.
		EXPECT_EQ(tileSet->Path, "Castle");
		EXPECT_EQ(resolver().RequestTileSetByName("Missing", 0, false, nullptr), nullptr);

		Testing::TempDir folder;
		file.tileCount = 7;
		Testing::WriteFile(folder.file("Other.qzt"), TileSetWriter::Write(file));
		std::string asked;
		resolver().SetContentPathOverride([&](Haxel::Containers::StringView name) -> Haxel::Containers::String {
			asked = std::string(name.data(), name.size());
			return name == "Castle.qzt" ? Haxel::Containers::String(Testing::view(folder.file("Other.qzt"))) : Haxel::Containers::String();
		});
		tileSet = resolver().RequestTileSetByName("Castle", 0, false, nullptr);
		resolver().SetContentPathOverride({});
		EXPECT_EQ(asked, "Castle.qzt");
		ASSERT_NE(tileSet, nullptr);
		EXPECT_EQ(tileSet->TileCount, 7);
	}
}
