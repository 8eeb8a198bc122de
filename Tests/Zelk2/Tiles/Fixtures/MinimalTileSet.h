#pragma once

// The smallest tile set file the game reads, written without zlib or the test support: for the fuzz
// targets and benchmarks that need a level's tile set but not its pictures. Written apart from the
// game's reader, like TileSetWriter.h, whose fuller files the tests use. `MaskedTileSet` writes one
// with masks of the caller's design; OneTileSetForAll.h beside it makes one file answer every tile
// set name a level asks for.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Fixtures
{
	/**
		A tile set of `count` 32 × 32 tiles (1 to 255): the first with an empty mask, the others full;
		its palette indices all 0, the image one run of QOI chunks. The block of palette, bits and
		masks is stored unpacked in a single raw deflate block.
	*/
	inline std::string MinimalTileSet(std::uint16_t count = 1);

	/**
		The same with one tile per entry of `masks` (1 to 400 tiles; 128 bytes each: 32 rows of a
		little-endian word, bit x for column x): a tile set whose collision shapes a benchmark designs.
	*/
	inline std::string MaskedTileSet(const std::vector<std::array<std::uint8_t, 128>>& masks)
	{
		auto put = [](std::string& out, auto value) { out.append(reinterpret_cast<const char*>(&value), sizeof(value)); };
		const std::uint16_t count = std::uint16_t(masks.size());
		std::string block(1024, '\0');
		block += std::string((count + 7) / 8, '\0');
		put(block, std::uint32_t(count) * 128);
		for (const auto& mask : masks) {
			block.append(reinterpret_cast<const char*>(mask.data()), mask.size());
		}
		// One stored block of raw deflate: final, uncompressed, its length and the length's complement.
		std::string packed(1, '\x01');
		put(packed, std::uint16_t(block.size()));
		put(packed, std::uint16_t(~block.size()));
		packed += block;
		std::string file("\xEF\xBB\xBF\xE2\x98\x84\xEF\xB8\x8F\x20\x02\x00\x01", 13);
		put(file, std::int32_t(32 * count));
		put(file, std::int32_t(32));
		put(file, std::uint16_t(count));
		put(file, std::int32_t(packed.size()));
		file += packed;
		// Runs of the starting pixel: 1024 pixels per tile in runs of at most 62.
		for (int left = 1024 * count; left > 0; left -= 62) {
			file += char(0xC0 | ((left > 62 ? 62 : left) - 1));
		}
		return file;
	}

	inline std::string MinimalTileSet(std::uint16_t count)
	{
		std::vector<std::array<std::uint8_t, 128>> masks(count);
		for (std::size_t i = 1; i < masks.size(); i++) {
			masks[i].fill(0xFF);
		}
		return MaskedTileSet(masks);
	}
}
