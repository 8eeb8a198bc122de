// The per-tile sets derived from a tile set's masks, checked against a plain column-by-column
// reading of random masks, and the flags derived from a tile's pixels.

#include <Zelk2/Tiles/TileSet.h>

#include <gtest/gtest.h>

#include <cstring>
#include <random>

using Zelk2::Tiles::TileSet;

namespace
{
	/** A tile set of `count` tiles with room for their masks and spans. */
	void prepare(TileSet& tileSet, std::int32_t count)
	{
		tileSet.TileCount = count;
		tileSet.MaskSize = std::uint32_t(count) * TileSet::MaskBytesPerTile;
		// make_unique zeroes the array, so every tile starts with an empty mask. The tests rely on
		// this, as they only set the bits they want.
		tileSet.Mask = std::make_unique<std::uint8_t[]>(tileSet.MaskSize);
		tileSet.MaskSpans = std::make_unique<std::uint8_t[]>(std::size_t(count) * TileSet::SpanBytesPerTile);
		ASSERT_TRUE(tileSet.IsMaskEmpty.resize(std::uint64_t(count)));
		ASSERT_TRUE(tileSet.IsMaskFilled.resize(std::uint64_t(count)));
		ASSERT_TRUE(tileSet.IsTileOpaque.resize(std::uint64_t(count)));
		ASSERT_TRUE(tileSet.IsMaskContiguous.resize(std::uint64_t(count)));
	}

	// A mask row takes 4 bytes, and the lowest bit of a byte is its leftmost pixel: x = 10, y = 2
	// reads bit 2 of byte 9.
	bool solid(const std::uint8_t* mask, int x, int y)
	{
		return ((mask[y * 4 + x / 8] >> (x % 8)) & 1) != 0;
	}

	TEST(TileSetTest, SpansAndContiguityMatchAColumnByColumnReading)
	{
		constexpr std::int32_t Count = 400;
		TileSet tileSet;
		prepare(tileSet, Count);
		// The fixed seed gives the same masks on every run, so a failing tile and column can be
		// reproduced.
		std::mt19937 random(5);
		for (std::int32_t tile = 0; tile < Count; tile++) {
			std::uint8_t* mask = tileSet.Mask.get() + tile * TileSet::MaskBytesPerTile;
			// Mixed kinds: random bits, vertical runs per column, and single rows.
			for (int x = 0; x < 32; x++) {
				// Kind 3 sets nothing, so empty columns also occur between filled ones.
				const int kind = int(random() % 4);
				const int first = int(random() % 32);
				// The divisor is at least 1, since first is at most 31; first = 30 gives a last of
				// 30 or 31.
				const int last = first + int(random() % (32 - first));
				for (int y = 0; y < 32; y++) {
					const bool set = kind == 0 ? (random() % 3 == 0) : kind == 1 ? (y >= first && y <= last) : kind == 2 ? (y == first) : false;
					if (set) {
						mask[y * 4 + x / 8] |= std::uint8_t(1u << (x % 8));
					}
				}
			}
			tileSet.UpdateMaskBits(tile);

			bool contiguous = true;
			bool any = false;
			const std::uint8_t* spans = tileSet.MaskSpans.get() + tile * TileSet::SpanBytesPerTile;
			for (int x = 0; x < 32; x++) {
				int first = -1, last = -1, count = 0;
				for (int y = 0; y < 32; y++) {
					if (solid(mask, x, y)) {
						first = (first < 0 ? y : first);
						last = y;
						count++;
					}
				}
				any |= (count > 0);
				// A column with a gap has fewer solid pixels than its span has rows: rows 3, 4 and
				// 6 give a count of 3 against 6 - 3 + 1 = 4. Empty columns do not break
				// contiguity.
				contiguous &= (count == 0 || count == last - first + 1);
				ASSERT_EQ(spans[x * 2], first < 0 ? 0xFF : first) << tile << ", " << x;
				ASSERT_EQ(spans[x * 2 + 1], last < 0 ? 0xFF : last) << tile << ", " << x;
			}
			// A tile without any solid pixel is expected to be not contiguous, though none of its
			// columns has a gap.
			EXPECT_EQ(tileSet.IsMaskContiguous.test(std::uint64_t(tile)), any && contiguous) << tile;
			EXPECT_EQ(tileSet.IsMaskEmpty.test(std::uint64_t(tile)), !any) << tile;
		}
	}

	TEST(TileSetTest, FullColumnsAndAWholeSolidMask)
	{
		TileSet tileSet;
		prepare(tileSet, 2);
		std::memset(tileSet.Mask.get(), 0xFF, TileSet::MaskBytesPerTile);
		// Byte 3 of row 31 covers columns 24 to 31, and 0x80 is its highest bit, so column 31.
		tileSet.Mask[TileSet::MaskBytesPerTile + 31 * 4 + 3] = 0x80;
		tileSet.UpdateMaskBits(0);
		tileSet.UpdateMaskBits(1);
		EXPECT_TRUE(tileSet.IsMaskFilled.test(0));
		EXPECT_TRUE(tileSet.IsMaskContiguous.test(0));
		EXPECT_EQ(tileSet.MaskSpans[0], 0);
		EXPECT_EQ(tileSet.MaskSpans[63], 31);
		// Tile 1: only column 31 of row 31.
		const std::uint8_t* spans = tileSet.MaskSpans.get() + TileSet::SpanBytesPerTile;
		EXPECT_EQ(spans[62], 31);
		EXPECT_EQ(spans[63], 31);
		EXPECT_EQ(spans[0], 0xFF);
		EXPECT_TRUE(tileSet.IsMaskContiguous.test(1));
	}

	TEST(TileSetTest, TileFlagsGiveTheFirstVisibleRowAndTheColourBits)
	{
		struct Case
		{
			const char* name;
			std::uint32_t color;
			int row;
			std::uint8_t expected;
		};
		// Red and blue each differ from grey by one in a single channel, which is enough to expect
		// 0x40 or 0x80 beside the row. The invisible pixel has alpha 0, so the row is 32, one past
		// the last.
		const Case cases[] = {
			{"grey", 0xFF008080u, 4, 4},
			{"red", 0xFF008081u, 9, 0x40 | 9},
			{"blue", 0xFF018080u, 31, 0x80 | 31},
			{"invisible", 0x00FFFFFFu, 0, 32},
		};
		for (const Case& c : cases) {
			SCOPED_TRACE(c.name);
			TileSet tileSet;
			prepare(tileSet, 1);
			tileSet.TileFlags = std::make_unique<std::uint8_t[]>(1);
			std::uint32_t pixels[32 * 32] = {};
			// All other pixels stay zero and thus transparent, so this one alone decides the first
			// visible row.
			pixels[c.row * 32 + 7] = c.color;
			tileSet.UpdateTileOpacity(0, reinterpret_cast<const std::uint8_t*>(pixels), 32 * 4, false, nullptr);
			EXPECT_EQ(tileSet.TileFlags[0], c.expected);
			EXPECT_FALSE(tileSet.IsTileOpaque.test(0));
		}
	}
}
