#pragma once

// Writes legacy tile set files (".qzt") from a plain description, following the format's byte
// tables: 180 bytes that are not read, the 82-byte stored header block, then the info, image,
// alpha and mask blocks, zlib-packed. Addresses, the tile count and the magic can be forged.
// `WithSolidTile` gives the solid tile of a level LegacyLevelWriter::Drawn draws. Written
// independently of the reader.

#include "BlockWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct LegacyTile
	{
		/** Bit 31 of the image address: 4096 bytes of R, G, B, A; otherwise 1024 palette indices. */
		bool trueColor = false;
		std::string image;
		/** One bit per pixel, set where the pixel is drawn; all set when empty. */
		std::string alpha;
		std::string mask;
		std::optional<std::uint32_t> imageAddress;
		std::optional<std::int32_t> alphaAddress;
		std::optional<std::int32_t> maskAddress;
	};

	struct LegacyTileset
	{
		std::string magic = "TILE";
		std::uint32_t signature = 0xAFBEADDE;
		std::string title = "Synthetic Tiles";
		std::uint16_t version = 0x200;
		/** As stored: the top byte is 255 minus the alpha. */
		std::array<std::uint32_t, 256> palette{};
		std::optional<std::int32_t> tileCount;
		std::vector<LegacyTile> tiles;
	};

	class LegacyTilesetWriter
	{
	public:
		static std::int32_t MaxTiles(const LegacyTileset& tileset)
		{
			return (tileset.version > 0x200 ? 4096 : 1024);
		}

		/** The info, image, alpha and mask blocks, unpacked. */
		static std::array<std::string, 4> Blocks(const LegacyTileset& tileset)
		{
			const std::int32_t maxTiles = MaxTiles(tileset);
			if (std::int32_t(tileset.tiles.size()) > maxTiles) {
				Fail("more tiles than records");
			}
			BlockWriter images, alphas, masks;
			std::vector<std::uint32_t> imageAddresses(std::size_t(maxTiles), 0x7FFFFFF0u);
			std::vector<std::int32_t> alphaAddresses(std::size_t(maxTiles), -1), maskAddresses(std::size_t(maxTiles), -1);
			for (std::size_t i = 0; i < tileset.tiles.size(); i++) {
				const LegacyTile& tile = tileset.tiles[i];
				imageAddresses[i] = tile.imageAddress.value_or(std::uint32_t(images.Size()) | (tile.trueColor ? 0x80000000u : 0u));
				images.Append(tile.image);
				alphaAddresses[i] = tile.alphaAddress.value_or(std::int32_t(alphas.Size()));
				alphas.Append(tile.alpha.empty() ? std::string(128, '\xFF') : tile.alpha);
				maskAddresses[i] = tile.maskAddress.value_or(std::int32_t(masks.Size()));
				masks.Append(tile.mask.empty() ? std::string(128, '\0') : tile.mask);
			}

			BlockWriter info;
			for (std::uint32_t color : tileset.palette) {
				info.U32(color);
			}
			info.I32(tileset.tileCount.value_or(std::int32_t(tileset.tiles.size())));
			for (std::int32_t i = 0; i < maxTiles; i++) {
				info.U8(i < std::int32_t(tileset.tiles.size()) ? 1 : 0);
			}
			info.Fill(std::size_t(maxTiles), 0xA1);
			for (std::uint32_t address : imageAddresses) {
				info.U32(address);
			}
			info.Fill(std::size_t(maxTiles) * 4, 0xA2);
			for (std::int32_t address : alphaAddresses) {
				info.I32(address);
			}
			info.Fill(std::size_t(maxTiles) * 4, 0xA3);
			for (std::int32_t address : maskAddresses) {
				info.I32(address);
			}
			info.Fill(std::size_t(maxTiles) * 4, 0xA4);

			return {info.Data(), images.Data(), alphas.Data(), masks.Data()};
		}

		static std::string Write(const LegacyTileset& tileset)
		{
			const std::array<std::string, 4> blocks = Blocks(tileset);
			BlockWriter file;
			file.Fill(180, ' ');
			file.Append(tileset.magic.substr(0, 4));
			file.U32(tileset.signature);
			file.Field(tileset.title, 32);
			file.U16(tileset.version);
			file.U32(0xB1B1B1B1).U32(0xB2B2B2B2);
			std::string packed;
			for (const std::string& block : blocks) {
				const std::string p = BlockWriter::Pack(block);
				file.U32(std::uint32_t(p.size())).U32(std::uint32_t(block.size()));
				packed += p;
			}
			if (file.Size() != 262) {
				Fail("legacy tile set header of the wrong size");
			}
			return file.Data() + packed;
		}

		/** `count` indexed tiles, tile i filled with index (i % 250) + 1 and an empty mask; an opaque grey palette. */
		static LegacyTileset Indexed(std::int32_t count, std::uint16_t version = 0x200)
		{
			LegacyTileset tileset;
			tileset.version = version;
			for (std::uint32_t i = 0; i < 256; i++) {
				tileset.palette[i] = i | (i << 8) | (i << 16);
			}
			for (std::int32_t i = 0; i < count; i++) {
				LegacyTile tile;
				tile.image.assign(1024, char((i % 250) + 1));
				tileset.tiles.push_back(tile);
			}
			return tileset;
		}

		/** `Indexed(count)` whose tile 1 is solid in every pixel: the solid tile of a level `LegacyLevelWriter::Drawn` draws. */
		static LegacyTileset WithSolidTile(std::int32_t count)
		{
			LegacyTileset tileset = Indexed(count);
			tileset.tiles[1].mask = std::string(128, '\xFF');
			return tileset;
		}
	};
}
