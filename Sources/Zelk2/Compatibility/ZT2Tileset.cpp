/*
 * Reads a legacy tile set and writes it out in the converted format. Open checks the header, takes
 * four blocks from the file and fills Palette, TileCount and Tiles, with LoadMaskData finishing
 * the collision masks from the last block. Convert works on those members alone, so it needs a
 * successful Open first and refuses when there are no tiles. It writes the palette, the
 * true-colour flags and the masks as one deflated part, followed by a single QOI atlas of the tile
 * images.
 */
#include "Zelk2/Compatibility/ZT2Tileset.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Compatibility/ConvertedFile.h"
#include "Zelk2/Compatibility/ResourceFileHeader.h"
#include "Zelk2/Compatibility/ZT2Block.h"
#include "Zelk2/Resources/QoiCodec.h"

#include <algorithm>
#include <cstring>
#include <new>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::MemoryStream;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Zelk2::Compatibility
{
	namespace
	{
		constexpr std::int32_t SkippedPrefix = 180;
		// The sum of the fields that Open reads: 4 + 4 + 32 + 2 + 4 + 4 + 8 * 4 = 82.
		constexpr std::int32_t HeaderBlockSize = 82;
		/** "TILE" */
		constexpr std::uint32_t TileMagic = 0x454C4954;
		constexpr std::uint32_t TileSignature = 0xAFBEADDE;
		constexpr std::int32_t MaxAtlasSize = 1024;
		constexpr std::int32_t FallbackColumns = 32;
		constexpr std::int64_t PackedCapacity = 1024 * 1024;

		/** The smallest power of two at least `value` and at least 2. */
		std::int64_t powerOfTwo(std::int64_t value)
		{
			// Starting at 2 makes 1 give 2; 96 gives 128, and 128 stays 128.
			std::int64_t p = 2;
			while (p < value) {
				p <<= 1;
			}
			return p;
		}

		// An address beyond the block leaves the target as it was, so callers must hand over
		// memory that is already zeroed. The comparison is made in 64 bits and comes before the
		// cast, so a large address cannot turn into a negative seek.
		void readSection(ZT2Block& block, std::uint32_t address, std::int32_t size, std::uint8_t* target)
		{
			if (std::int64_t(address) > block.GetLength()) {
				return;
			}
			block.Seek(std::int32_t(address));
			block.ReadBytes(target, size);
		}
	}

	ZT2Tileset::ZT2Tileset()
		: Version(ZT2Version::BaseGame), Palette{}, TileCount(0)
	{
	}

	ZT2Tileset::~ZT2Tileset() = default;

	bool ZT2Tileset::Open(StringView path, bool)
	{
		std::unique_ptr<Stream> stream = OpenLegacyFile(path);
		if (stream == nullptr) {
			return false;
		}

		stream->Seek(SkippedPrefix, SeekOrigin::Current);
		ZT2Block header(stream, HeaderBlockSize, 0);
		{
			// The guard covers both checks, which leave the method on a mismatch, and is dismissed
			// only once the two have passed.
			LegacyFileRefusal refusal(path);
			HX_ASSERT(header.ReadUInt32() == TileMagic, false, "Invalid magic string");
			HX_ASSERT(header.ReadUInt32() == TileSignature, false, "Invalid signature");
			refusal.Dismiss();
		}

		Name = String(header.ReadString(32, true));
		const std::uint16_t versionWord = header.ReadUInt16();
		// 0x200 and below is BaseGame, 0x201 is QuietArchive and 0x300 is PlusExtension; anything
		// above 0x300 falls back to QuietArchive.
		Version = (versionWord == 0x300 ? ZT2Version::PlusExtension : (versionWord > 0x200 ? ZT2Version::QuietArchive : ZT2Version::BaseGame));
		header.ReadUInt32();
		header.ReadUInt32();
		std::int32_t sizes[8];
		for (std::int32_t& size : sizes) {
			size = std::int32_t(header.ReadUInt32());
		}
		// The sizes come in pairs, and the blocks follow one another in the stream, so they must
		// be constructed in this order.
		ZT2Block infoBlock(stream, sizes[0], sizes[1]);
		ZT2Block imageBlock(stream, sizes[2], sizes[3]);
		ZT2Block alphaBlock(stream, sizes[4], sizes[5]);
		ZT2Block maskBlock(stream, sizes[6], sizes[7]);
		stream.reset();

		// Without its tile records or its images a tile set would convert to one that no level can
		// use: the file is left out instead, and the log says which one.
		if (infoBlock.GetLength() == 0) {
			LOGE("Tile set \"{}\" has no readable tile records; it is not converted", path);
			return false;
		}

		for (std::uint32_t& color : Palette) {
			const std::uint32_t v = infoBlock.ReadUInt32();
			// The top byte is inverted: 0x00112233 becomes 0xFF112233, and a top byte of 255
			// becomes 0.
			color = ((255u - (v >> 24)) << 24) | (v & 0x00FFFFFFu);
		}
		TileCount = infoBlock.ReadInt32();
		const std::int32_t maxTiles = GetMaxTiles();
		// The output holds at most the tiles there are records for, and their count in 16 bits.
		if (TileCount < 0 || TileCount > maxTiles) {
			LOGE("Tile set \"{}\" declares {} tiles, but holds at most {}", path, TileCount, maxTiles);
			return false;
		}
		if (TileCount == 0) {
			LOGE("Tile set \"{}\" holds no tiles; it is not converted", path);
			return false;
		}
		if (imageBlock.GetLength() == 0) {
			LOGE("Tile set \"{}\" has no readable tile images; it is not converted", path);
			return false;
		}

		// Sized by maxTiles, not TileCount, because each table of the info block has maxTiles
		// entries. The parentheses zero the elements, which readSection relies on for images it
		// does not read.
		Tiles.reset(new (std::nothrow) TileImage[std::size_t(maxTiles)]());
		if (Tiles == nullptr) {
			LOGE("Cannot allocate {} tiles for \"{}\"", maxTiles, path);
			return false;
		}
		for (std::int32_t i = 0; i < maxTiles; i++) {
			Tiles[i].Opaque = infoBlock.ReadBool();
		}
		// Unused tables still have to be stepped over in full, or each later address would be read
		// from the wrong place.
		infoBlock.Skip(maxTiles);
		for (std::int32_t i = 0; i < maxTiles; i++) {
			Tiles[i].ImageAddress = infoBlock.ReadUInt32();
		}
		infoBlock.Skip(4 * maxTiles);
		for (std::int32_t i = 0; i < maxTiles; i++) {
			Tiles[i].AlphaAddress = infoBlock.ReadInt32();
		}
		infoBlock.Skip(4 * maxTiles);
		for (std::int32_t i = 0; i < maxTiles; i++) {
			Tiles[i].MaskAddress = infoBlock.ReadInt32();
		}

		std::uint8_t alpha[TileMaskSize];
		for (std::int32_t t = 0; t < maxTiles; t++) {
			TileImage& tile = Tiles[t];
			const bool trueColor = tile.IsTrueColor();
			// Bit 31 is not part of the offset and is masked off. A true-colour tile takes
			// TileImageSize bytes, any other one byte per pixel.
			readSection(imageBlock, tile.ImageAddress & 0x7FFFFFFFu, trueColor ? TileImageSize : TileSize * TileSize, tile.Image);

			// Cleared for each tile, so that one without a readable section does not inherit the
			// bits of the tile before it.
			std::memset(alpha, 0, sizeof(alpha));
			if (tile.AlphaAddress >= 0) {
				readSection(alphaBlock, std::uint32_t(tile.AlphaAddress), TileMaskSize, alpha);
			}
			if (!trueColor) {
				for (std::int32_t i = 0; i < TileSize * TileSize; i++) {
					// One bit per pixel, lowest bit first: pixel 10 is bit 2 of byte 1. A clear
					// bit turns the pixel into index 0, the entry that Convert makes transparent.
					if ((alpha[i / 8] & (1 << (i % 8))) == 0) {
						tile.Image[i] = 0;
					}
				}
			}
		}

		LoadMaskData(maskBlock);
		return true;
	}

	void ZT2Tileset::LoadMaskData(ZT2Block& block)
	{
		const std::int32_t maxTiles = GetMaxTiles();
		if (Tiles == nullptr) {
			return;
		}
		for (std::int32_t t = 0; t < maxTiles; t++) {
			TileImage& tile = Tiles[t];
			std::memset(tile.Mask, 0, TileMaskSize);
			if (tile.MaskAddress >= 0) {
				readSection(block, std::uint32_t(tile.MaskAddress), TileMaskSize, tile.Mask);
			}
		}

		// These corrections go by the title stored in the file and must follow the loop above,
		// which would overwrite them.
		const StringView title = Name;
		if (title == "Castle 1" || title == "Castle 1 Night") {
			LOGI("Applying \"{}\" tileset mask fix", title);
			std::memcpy(Tiles[189].Mask, Tiles[184].Mask, TileMaskSize);
		} else if (title == "Inferno Night") {
			LOGI("Applying \"{}\" tileset mask fix", title);
			for (const std::int32_t t : {142, 143, 146, 152, 153, 156}) {
				std::memset(Tiles[t].Mask, 0xFF, TileMaskSize);
			}
		} else if (title == "Town House 1" || title == "Town House 2") {
			LOGI("Applying \"{}\" tileset mask fix", title);
			for (std::int32_t t = 826; t <= 829; t++) {
				std::uint8_t* mask = Tiles[t].Mask;
				// Only a completely empty mask gets bytes 24 to 35 set; one with content is kept.
				if (std::all_of(mask, mask + TileMaskSize, [](std::uint8_t b) { return b == 0; })) {
					std::memset(mask + 24, 0xFF, 12);
				}
			}
		}
	}

	// The smallest power-of-two area wins, and empty cells, always fewer than 1024, only break
	// ties; on a full tie the fewer columns stay. With a TileSize of 32, 33 tiles in one column
	// are 1056 high and skipped, 2 columns need 64x1024 with one empty cell, and 3 need 128x512,
	// the same area, with none, so 3 is chosen.
	std::int32_t ZT2Tileset::ChooseColumns(std::int32_t tileCount)
	{
		std::int64_t bestScore = -1;
		// Returned when no column count keeps both sides within MaxAtlasSize.
		std::int32_t bestColumns = FallbackColumns;
		for (std::int32_t c = 1; c <= tileCount; c++) {
			const std::int32_t rows = (tileCount - 1) / c + 1;
			const std::int64_t width = std::int64_t(TileSize) * c;
			const std::int64_t height = std::int64_t(TileSize) * rows;
			if (width > MaxAtlasSize || height > MaxAtlasSize) {
				continue;
			}
			const std::int64_t score = powerOfTwo(width) * powerOfTwo(height) * 1024 + (std::int64_t(rows) * c - tileCount);
			if (bestScore < 0 || score < bestScore) {
				bestScore = score;
				bestColumns = c;
			}
		}
		return bestColumns;
	}

	bool ZT2Tileset::Convert(StringView path) const
	{
		const std::int32_t count = (Tiles != nullptr ? std::clamp(TileCount, 0, GetMaxTiles()) : 0);
		if (count == 0) {
			// An empty file would stand for a tile set that no level can load.
			LOGE("Tile set \"{}\" holds no tiles; \"{}\" is not written", Name, path);
			return false;
		}

		std::uint32_t palette[256];
		std::memcpy(palette, Palette, sizeof(palette));
		// If entries 1 to 255 all have alpha 0, nothing would be visible, so they are made opaque.
		// Entry 0 is left out of the test because it becomes transparent in any case.
		if (std::none_of(palette + 1, palette + 256, [](std::uint32_t c) { return (c >> 24) != 0; })) {
			for (std::int32_t i = 1; i < 256; i++) {
				palette[i] |= 0xFF000000u;
			}
		}
		palette[0] = 0;

		bool anyTrueColor = false;
		for (std::int32_t i = 0; i < count; i++) {
			anyTrueColor = anyTrueColor || Tiles[i].IsTrueColor();
		}
		// One true-colour tile is enough to give the whole atlas four channels.
		const std::int32_t channels = (anyTrueColor ? 4 : 1);
		const std::int32_t columns = ChooseColumns(count);
		const std::int32_t rows = (count - 1) / columns + 1;
		const std::uint32_t width = std::uint32_t(columns * TileSize);
		const std::uint32_t height = std::uint32_t(rows * TileSize);

		MemoryStream packed(PackedCapacity);
		{
			Haxel::IO::Compression::DeflateWriter deflater(packed, 9, true);
			deflater.Write(palette, sizeof(palette));
			// Rounded up: 10 tiles take 2 bytes, and tile 9 is bit 1 of the second.
			const std::int32_t bitBytes = (count + 7) / 8;
			for (std::int32_t k = 0; k < bitBytes; k++) {
				std::uint8_t bits = 0;
				for (std::int32_t j = 0; j < 8 && 8 * k + j < count; j++) {
					if (Tiles[8 * k + j].IsTrueColor()) {
						bits |= std::uint8_t(1 << j);
					}
				}
				deflater.WriteValue<std::uint8_t>(bits);
			}
			deflater.WriteValue<std::uint32_t>(std::uint32_t(count * TileMaskSize));
			for (std::int32_t i = 0; i < count; i++) {
				deflater.Write(Tiles[i].Mask, TileMaskSize);
			}
			// Disposed before the check and before the size of the packed data is used, so that
			// the final output is included in both.
			deflater.Dispose();
			if (!deflater.IsValid()) {
				LOGE("Cannot pack the tile set \"{}\"", Name);
				return false;
			}
		}

		const std::size_t atlasSize = std::size_t(width) * height * std::size_t(channels);
		// Zeroed, so cells after the last tile stay transparent.
		std::unique_ptr<std::uint8_t[]> atlas(new (std::nothrow) std::uint8_t[atlasSize]());
		if (atlas == nullptr) {
			LOGE("Cannot allocate the {}x{} atlas of the tile set \"{}\"", width, height, Name);
			return false;
		}
		for (std::int32_t i = 0; i < count; i++) {
			const TileImage& tile = Tiles[i];
			// With 3 columns, tile 7 lies in column 1 of row 2.
			const std::size_t left = std::size_t(i % columns) * TileSize;
			const std::size_t top = std::size_t(i / columns) * TileSize;
			for (std::int32_t y = 0; y < TileSize; y++) {
				std::uint8_t* row = atlas.get() + ((top + y) * width + left) * std::size_t(channels);
				if (channels == 1) {
					std::memcpy(row, tile.Image + y * TileSize, TileSize);
				} else if (tile.IsTrueColor()) {
					std::memcpy(row, tile.Image + y * TileSize * 4, TileSize * 4);
				} else {
					for (std::int32_t x = 0; x < TileSize; x++) {
						const std::uint8_t v = tile.Image[y * TileSize + x];
						// The palette index, not its colour, goes into all three channels; the
						// flag bits packed above tell such tiles from true-colour ones.
						row[4 * x] = v;
						row[4 * x + 1] = v;
						row[4 * x + 2] = v;
						row[4 * x + 3] = (v != 0 ? 255 : 0);
					}
				}
			}
		}

		MemoryStream so(std::int64_t(27) + packed.GetSize() + std::int64_t(atlasSize / 4));
		ResourceFileHeader::Write(so, ResourceFileHeader::TileSet);
		so.WriteValue<std::uint8_t>(std::uint8_t(channels));
		so.WriteValue<std::uint32_t>(width);
		so.WriteValue<std::uint32_t>(height);
		so.WriteValue<std::uint16_t>(std::uint16_t(count));
		// The packed size comes first, so a reader can find where the image begins.
		so.WriteValue<std::uint32_t>(std::uint32_t(packed.GetSize()));
		so.Write(packed.GetBuffer(), packed.GetSize());
		Resources::QoiEncoder::Encode(so, atlas.get(), std::int32_t(width), std::int32_t(height), channels);
		if (!so.IsValid()) {
			LOGE("Cannot build the tile set file \"{}\"", path);
			return false;
		}
		// The file is built in memory first, so a failure above writes nothing to the path.
		return WriteConvertedFile(path, so.GetBuffer(), so.GetSize());
	}
}
