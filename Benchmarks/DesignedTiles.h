#pragma once

// A tile field as levels are drawn, shared by the benchmarks of the tile map's box test and of actor
// movement: designed tile masks (empty and full tiles, halves, slopes both ways, posts, a platform's
// top, a staircase and noise) laid in runs, a third of them empty, some flipped.

#include "BenchmarkSupport.h"
#include "Zelk2/Formats/Fixtures/LevelFileWriter.h"

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace Benchmarks
{
	/** The 32 × 32 collision mask of one tile: one bit per pixel, rows of 4 bytes. */
	using Mask = std::array<std::uint8_t, 128>;

	/** A tile whose pixel (x, y) is solid where `solid` says. */
	template<class Solid>
	Mask MakeMask(Solid&& solid)
	{
		Mask bytes{};
		for (int y = 0; y < 32; y++) {
			for (int x = 0; x < 32; x++) {
				if (solid(x, y)) {
					bytes[std::size_t(y * 4 + x / 8)] |= std::uint8_t(1u << (x % 8));
				}
			}
		}
		return bytes;
	}

	/** Empty, full, halves, slopes both ways, posts, a platform's top, a staircase and noise. */
	inline std::vector<Mask> DesignedMasks()
	{
		std::vector<Mask> masks;
		masks.push_back(MakeMask([](int, int) { return false; }));
		masks.push_back(MakeMask([](int, int) { return true; }));
		masks.push_back(MakeMask([](int, int y) { return y >= 16; }));
		masks.push_back(MakeMask([](int x, int) { return x < 16; }));
		masks.push_back(MakeMask([](int x, int y) { return y >= 31 - x; }));
		masks.push_back(MakeMask([](int x, int y) { return y >= x; }));
		masks.push_back(MakeMask([](int x, int y) { return 2 * y >= 31 - x; }));
		masks.push_back(MakeMask([](int x, int) { return x >= 14 && x <= 17; }));
		masks.push_back(MakeMask([](int, int y) { return y < 6; }));
		masks.push_back(MakeMask([](int x, int y) { return y >= (x / 8) * 8; }));
		std::mt19937 random(7);
		for (int i = 0; i < 6; i++) {
			const std::uint32_t bits = random();
			masks.push_back(MakeMask([bits](int x, int y) { return ((bits >> ((x / 4 + y / 4) % 32)) & 1u) != 0; }));
		}
		return masks;
	}

	/** A map of `width` × `height` cells: runs of designed tiles, a third of them empty, some flipped. */
	inline std::vector<Fixtures::LevelFileCell> DesignedCells(std::int32_t width, std::int32_t height, std::size_t tileKinds)
	{
		std::vector<Fixtures::LevelFileCell> cells(std::size_t(width) * std::size_t(height));
		std::mt19937 random(11);
		FillTileRuns(cells, random, [&](std::uint16_t tile) {
			return Fixtures::LevelFileCell{std::uint8_t(random() % 4 == 0 ? random() % 4 : 0), std::uint16_t(tile == 0 ? 0 : 1 + tile % (tileKinds - 1))};
		});
		return cells;
	}
}
