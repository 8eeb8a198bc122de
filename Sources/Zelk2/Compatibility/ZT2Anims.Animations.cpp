// The animation import: every legacy animation becomes one sprite sheet in the pak, its frames
// packed tightly where that fits the texture limits, otherwise in a grid of equal cells.

#include "Zelk2/Compatibility/ZT2Anims.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/String.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Compatibility/AnimSetMapping.h"
#include "Zelk2/Compatibility/LegacyMenuPalette.h"
#include "Zelk2/Compatibility/QoiChunks.h"
#include "Zelk2/Compatibility/ResourceFileHeader.h"
#include "Zelk2/Resources/QoiCodec.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakWriter;
using Haxel::IO::SeekOrigin;

namespace Zelk2::Compatibility
{
	namespace
	{
		/** Sheets should stay within this on every device. */
		constexpr std::int32_t MaxTextureSize = 1024;
		/** Devices that split large textures into pages do it at this line. */
		constexpr std::int32_t PageLine = 512;
		// The reader budgets sheet pixels with this same border on both sides of a cell, so the
		// two must agree on the size of a cell.
		constexpr std::int32_t Border = ZT2Anims::SheetBorder;
		constexpr std::uint8_t TranslucentAlpha = 140;
		constexpr std::int64_t SheetStreamCapacity = 16384;
		/**
			Packing tries up to two thousand widths, each placing every frame on a first-fitting shelf;
			legacy animations have far fewer frames, and a forged count would make that quadratic work
			take minutes. More frames than this use the grid.
		*/
		constexpr std::int32_t MaxPackedFrames = 512;

		/** The smallest power of two at least `value`; 1 below 2. */
		std::int64_t powerOfTwo(std::int64_t value)
		{
			std::int64_t p = 1;
			while (p < value) {
				p <<= 1;
			}
			return p;
		}

		// Corrections to the palette indices of single animations, picked once per animation by
		// choosePixelFix and applied by fixPixel to each pixel before any palette lookup.
		enum class PixelFix
		{
			None,
			Toaster,
			Vine,
			FlyCarrot,
			PlayerFlare,
		};

		// Columns and Rows stay within 255, because the sheet header stores each in one byte. Fits
		// is false when no grid stays within MaxTextureSize; the grid is then still usable, only
		// large.
		struct GridChoice
		{
			std::int32_t Columns;
			std::int32_t Rows;
			bool Fits;
		};

		// Tries each column count and keeps the best grid within the texture limit, or failing
		// that the one of smallest power-of-two area. Five cells of 100x50 take 128x256 texels in
		// one column and 512x64 in five, the same area with no empty cell; the single column wins
		// because its sides differ by 150 rather than 450.
		GridChoice chooseGrid(std::int32_t frameCount, std::int64_t cellWidth, std::int64_t cellHeight)
		{
			if (frameCount <= 1) {
				return {frameCount, 1, true};
			}
			const std::int32_t maxColumns = std::min(frameCount, 255);
			std::int64_t bestScore = -1;
			std::int32_t bestColumns = 0, bestRows = 0;
			std::int64_t fallbackArea = -1;
			std::int32_t fallbackColumns = 0, fallbackRows = 0;
			for (std::int32_t c = 1; c <= maxColumns; c++) {
				// Rounded up so that the last, partly filled row counts: 5 frames in 2 columns
				// need 3 rows.
				const std::int32_t r = (frameCount + c - 1) / c;
				if (r > 255) {
					continue;
				}
				const std::int64_t w = c * cellWidth;
				const std::int64_t h = r * cellHeight;
				const std::int64_t area = powerOfTwo(w) * powerOfTwo(h);
				if (w <= MaxTextureSize && h <= MaxTextureSize) {
					// Three criteria in one number: texture area first, then empty cells, then how
					// far the sheet is from square. The sides differ by less than 1024 here, so
					// the last term can never reach the 16384 that one empty cell weighs.
					const std::int64_t score = (area * 64 + (std::int64_t(r) * c - frameCount)) * 16384 + std::llabs(h - w);
					// The strict comparison keeps the smaller column count when scores are equal.
					if (bestScore < 0 || score < bestScore) {
						bestScore = score;
						bestColumns = c;
						bestRows = r;
					}
				} else if (fallbackArea < 0 || area < fallbackArea) {
					fallbackArea = area;
					fallbackColumns = c;
					fallbackRows = r;
				}
			}
			if (bestScore >= 0) {
				return {bestColumns, bestRows, true};
			}
			if (fallbackArea >= 0) {
				return {fallbackColumns, fallbackRows, false};
			}
			// Reached only when even 255 columns would need more than 255 rows, that is, above
			// 65025 frames.
			return {maxColumns, 255, false};
		}

		// Width and Height mean something only when Packed is set.
		struct PackResult
		{
			bool Packed = false;
			std::int32_t Width = 0;
			std::int32_t Height = 0;
		};

		/** Tries both page sizes; on success `rects` holds the chosen positions. */
		PackResult packFrames(SmallVector<ZT2Anims::FrameRect, 0>& rects)
		{
			const std::int32_t count = std::int32_t(rects.size());
			// Only indices are sorted, never the rectangles: writeSheet looks up rects by frame
			// number and writes them to the file in that order.
			SmallVector<std::int32_t, 0> order;
			order.reserve(count);
			std::int32_t maxWidth = 1;
			for (std::int32_t i = 0; i < count; i++) {
				order.push_back(i);
				maxWidth = std::max(maxWidth, rects[i].Width);
			}
			// Tallest first, because a shelf gets its height from the first frame put on it and
			// takes none taller. Width and then index settle ties, so the order is total and equal
			// input gives the same sheet even though std::sort is not stable.
			std::sort(order.begin(), order.end(), [&rects](std::int32_t a, std::int32_t b) {
				if (rects[a].Height != rects[b].Height) {
					return rects[a].Height > rects[b].Height;
				}
				if (rects[a].Width != rects[b].Width) {
					return rects[a].Width > rects[b].Width;
				}
				return a < b;
			});
			if (maxWidth > MaxTextureSize || count > MaxPackedFrames) {
				return {};
			}

			SmallVector<ZT2Anims::FrameShelf, 0> shelves;
			SmallVector<ZT2Anims::FrameRect, 0> best;
			// The smaller page is tried first and any layout found with it is taken, since it
			// keeps frames off the 512 line. Only when that fails may frames use the whole 1024 as
			// one page.
			for (const std::int32_t pageSize : {PageLine, MaxTextureSize}) {
				bool hasBest = false;
				std::int64_t bestArea2 = 0, bestArea = 0, bestAspect = 0;
				bool bestLarge = false;
				std::int32_t bestWidth = 0, bestHeight = 0;

				std::int32_t widthLimit = MaxTextureSize;
				do {
					std::int32_t usedWidth = 0, usedHeight = 0;
					bool packed = ZT2Anims::PackFrames(rects, order, widthLimit, pageSize, false, shelves, usedWidth, usedHeight);
					// The width reached by a failed attempt counts too, because the next width
					// limit is derived from it.
					std::int32_t largestUsed = usedWidth;
					// A second row of pages is tried only when one row is too low. At a page size
					// of 1024 there is no second row to add.
					if (!packed && pageSize < MaxTextureSize) {
						packed = ZT2Anims::PackFrames(rects, order, widthLimit, pageSize, true, shelves, usedWidth, usedHeight);
						largestUsed = std::max(largestUsed, usedWidth);
					}
					if (packed) {
						const std::int64_t area2 = powerOfTwo(usedWidth) * powerOfTwo(usedHeight);
						const bool large = (usedWidth > PageLine || usedHeight > PageLine);
						const std::int64_t area = std::int64_t(usedWidth) * usedHeight;
						const std::int64_t aspect = std::llabs(std::int64_t(usedWidth) - usedHeight);
						// The smallest power-of-two area wins. On a tie a sheet with both sides
						// within 512 is preferred, then the smaller real area, then the one closer
						// to square; a full tie goes to the later, narrower try.
						bool better = !hasBest || area2 < bestArea2;
						if (!better && area2 == bestArea2) {
							better = (large == bestLarge ? (area < bestArea || (area == bestArea && aspect <= bestAspect)) : !large);
						}
						if (better) {
							hasBest = true;
							bestArea2 = area2;
							bestLarge = large;
							bestArea = area;
							bestAspect = aspect;
							bestWidth = usedWidth;
							bestHeight = usedHeight;
							// Copied, because the next try overwrites the positions in rects.
							best = rects;
						}
					}
					// Limits between the used width and the current one would repeat the same
					// layout, so they are skipped, but never past a page boundary, where the
					// number of page columns changes. From 1024 with 700 used the next limit is
					// 699; with 300 used it is 512, and after that 299. The limit drops on every
					// pass, which ends the loop.
					widthLimit = std::max(pageSize * ((widthLimit - 1) / pageSize) + 1, largestUsed) - 1;
				} while (maxWidth <= widthLimit);

				// Frames that are all without width give a used width of 0; they are left to the
				// grid. A height of 0 is raised to 1 so that the sheet has pixels.
				if (hasBest && bestWidth > 0) {
					rects = best;
					return {true, bestWidth, std::max(bestHeight, 1)};
				}
			}
			return {};
		}

		bool between(std::int32_t value, std::int32_t low, std::int32_t high)
		{
			return value >= low && value <= high;
		}

		/** The index a fix leaves of pixel (x, y) of frame `frame`; 0 is transparent. */
		std::uint8_t fixPixel(PixelFix fix, std::int32_t frame, std::int32_t x, std::int32_t y, std::uint8_t index)
		{
			// Coordinates count from the top left of the frame's own image, not of the sheet or
			// cell, so a fix does not depend on how the frames are laid out.
			switch (fix) {
				case PixelFix::Toaster:
					// The two boxes overlap: the second only adds column 2 for rows 7 to 19.
					// Inside them index 24 becomes 88, 32 becomes 40 and 73 becomes 41; other
					// indices stay.
					if ((between(x, 3, 15) && between(y, 4, 20)) || (between(x, 2, 15) && between(y, 7, 19))) {
						if (between(index, 24, 30)) {
							return std::uint8_t(index + 64);
						}
						if (between(index, 32, 37)) {
							return std::uint8_t(index + 8);
						}
						if (between(index, 73, 76)) {
							return std::uint8_t(index - 32);
						}
					}
					return index;
				case PixelFix::Vine:
					return (index == 128 ? 0 : index);
				case PixelFix::FlyCarrot:
					return (between(index, 68, 70) ? 0 : index);
				case PixelFix::PlayerFlare:
					// Only the top 14 rows of the first frame are cleared; the same indices
					// elsewhere are kept.
					return (frame == 0 && y <= 13 && (between(index, 40, 42) || index == 15) ? 0 : index);
				default:
					return index;
			}
		}

		// Matches the category and name from the mapping exactly, so renaming one of these entries
		// there silently turns its fix off.
		PixelFix choosePixelFix(const AnimSetMapping::Entry& entry, const ZT2Anims::AnimSection& anim)
		{
			const StringView category = entry.Category;
			const StringView name = entry.Name;
			// Each message carries the closing quote of its own name, so the log reads: Applying
			// "Vine" palette fix to ...
			const char* message = nullptr;
			PixelFix fix = PixelFix::None;
			if (category == "Object" && name == "powerup_upgrade_toaster") {
				fix = PixelFix::Toaster;
				message = "Toaster PowerUp\" palette";
			} else if (category == "Object" && name == "vine") {
				fix = PixelFix::Vine;
				message = "Vine\" palette";
			} else if (category == "Pickup" && name == "carrot_fly") {
				fix = PixelFix::FlyCarrot;
				message = "Fly Carrot\" image";
			} else if ((category == "Zelk" || category == "Brix") && (name == "shoot_ver" || name == "vine_shoot_up")) {
				fix = PixelFix::PlayerFlare;
				message = "Player Flare\" image";
			}
			if (message != nullptr) {
				LOGI("Applying \"{} fix to {}:{} \"{}/{}\"", message, anim.Set, anim.Anim, category, name);
			}
			return fix;
		}

		// 0xFFFF marks a spot that is not set. Other sums are cut to 16 bits, so a negative one is
		// stored in two's complement.
		std::uint16_t spot(std::int32_t base, std::int32_t offset, bool absent)
		{
			return (absent ? std::uint16_t(0xFFFF) : std::uint16_t(base + offset));
		}

		/** Composes, encodes and adds one sheet; false when the pak refused it. */
		bool writeSheet(PakWriter& pak, StringView path, ZT2Anims::AnimSection& anim, const AnimSetMapping::Entry& entry, PixelFix fix,
			const SmallVector<ZT2Anims::FrameRect, 0>& rects, bool packed, std::int32_t sheetWidth, std::int32_t sheetHeight,
			std::int32_t cellWidth, std::int32_t cellHeight)
		{
			const std::size_t pixelCount = std::size_t(sheetWidth) * std::size_t(sheetHeight);
			// The trailing parentheses zero the buffer. Gaps between frames and skipped pixels are
			// never written, so they depend on this to be transparent.
			std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[pixelCount]());
			if (pixels == nullptr) {
				LOGE("Cannot allocate a sheet of {}x{} for {}:{} \"{}/{}\"", sheetWidth, sheetHeight, anim.Set, anim.Anim, entry.Category, entry.Name);
				// Reports success so that only this sheet is lost; false would end the whole
				// import.
				return true;
			}

			const bool trueColor = (entry.PixelMode == 1);
			bool translucentPixels = false;
			const std::int32_t columns = std::max<std::int32_t>(anim.Columns, 1);
			for (std::int32_t f = 0; f < anim.FrameCount; f++) {
				const ZT2Anims::FrameSection& frame = anim.Frames[f];
				// Frames without an image draw nothing but keep their number, so the positions of
				// later frames do not shift.
				if (frame.ImageData == nullptr || frame.SizeX <= 0 || frame.SizeY <= 0) {
					continue;
				}
				std::int64_t left, top;
				if (packed) {
					left = rects[f].X;
					top = rects[f].Y;
				} else {
					// OriginX is at least the largest negated hotspot, so the sum with a hotspot
					// is not negative and all frames line up on their hotspots. With hotspots of
					// -10 and -4 the origin is 10 or more, and the second frame starts 6 pixels to
					// the right of the first within its cell.
					left = std::int64_t(f % columns) * cellWidth + anim.OriginX + frame.HotspotX + Border;
					top = std::int64_t(f / columns) * cellHeight + anim.OriginY + frame.HotspotY + Border;
				}
				const std::uint8_t alpha = (frame.Translucent ? TranslucentAlpha : 255);
				for (std::int32_t y = 0; y < frame.SizeY; y++) {
					const std::int64_t sy = top + y;
					if (sy < 0 || sy >= sheetHeight) {
						continue;
					}
					for (std::int32_t x = 0; x < frame.SizeX; x++) {
						const std::int64_t sx = left + x;
						if (sx < 0 || sx >= sheetWidth) {
							continue;
						}
						const std::uint8_t index = fixPixel(fix, f, x, y, frame.ImageData[std::size_t(y) * frame.SizeX + x]);
						if (index == 0) {
							continue;
						}
						std::uint32_t value;
						if (trueColor) {
							const std::uint32_t color = LegacyMenuPalette[index];
							// The palette's own alpha is scaled by the frame's: 255 gives 140 in a
							// translucent frame, 128 gives 70.
							const std::uint32_t a = (color >> 24) * alpha / 255;
							value = (color & 0x00FFFFFF) | (a << 24);
						} else {
							// The index goes into all three colour bytes and the alpha into the
							// top one; the narrowing before encoding reads only the first and the
							// last byte.
							value = index | (std::uint32_t(index) << 8) | (std::uint32_t(index) << 16) | (std::uint32_t(alpha) << 24);
							// Counts pixels really drawn, so a translucent frame with nothing
							// visible does not cost the sheet a second channel.
							translucentPixels = translucentPixels || alpha != 255;
						}
						std::memcpy(&pixels[std::size_t(sy) * sheetWidth + std::size_t(sx)], &value, 4);
					}
				}
			}

			const StringView category = entry.Category;
			const StringView name = entry.Name;
			// Must come after the drawing above. The frames are placed with the measured origin,
			// and only the spots written to the header take these values.
			if (category == "Ivra" && (name == "lift" || name == "lift_start" || name == "lift_end")) {
				LOGI("Applying \"Ivra\" hotspot fix to {}:{} \"{}/{}\"", anim.Set, anim.Anim, category, name);
				anim.OriginX = 20;
				anim.OriginY = 4;
			}

			// Four channels hold colour, two hold index and alpha, one holds the index alone when
			// every drawn pixel is opaque.
			const std::int32_t channels = (trueColor ? 4 : (translucentPixels ? 2 : 1));
			std::uint8_t flags = ResourceFileHeader::SpriteSheet;
			if (trueColor) {
				flags |= ResourceFileHeader::TrueColor;
			}
			if (entry.PaletteFlag != 0) {
				flags |= ResourceFileHeader::PaletteIndices;
			}
			if (packed) {
				flags |= ResourceFileHeader::PackedFrames;
			}

			// From here on the order and width of each value are the file format: lead, cell size,
			// grid, timing, three spots, the frame table if packed, then the pixels.
			MemoryStream so(SheetStreamCapacity);
			ResourceFileHeader::Write(so, flags);
			so.WriteValue<std::uint8_t>(std::uint8_t(channels));
			so.WriteValue<std::int32_t>(cellWidth);
			so.WriteValue<std::int32_t>(cellHeight);
			so.WriteValue<std::uint8_t>(anim.Columns);
			so.WriteValue<std::uint8_t>(anim.Rows);
			so.WriteValue<std::uint16_t>(anim.FrameCount);
			// Turns the rate into a value that shrinks as the rate grows: 10 becomes 128. Zero is
			// kept as zero, which also avoids the division.
			so.WriteValue<std::uint16_t>(anim.FrameRate == 0 ? std::uint16_t(0) : std::uint16_t(1280 / anim.FrameRate));

			// The header has room for one coldspot and one gunspot, and they come from the first
			// frame; those of later frames are not stored.
			const ZT2Anims::FrameSection& first = anim.Frames[0];
			// The first frame's corner within its cell. Cold and gun spots are subtracted from it,
			// so a coldspot of -5 lies 5 pixels right of that corner.
			const std::int32_t baseX = anim.OriginX + Border + first.HotspotX;
			const std::int32_t baseY = anim.OriginY + Border + first.HotspotY;
			// A spot counts as absent only when both coordinates are zero; then both are written
			// as 0xFFFF. With (0, 7) both are written as real values.
			const bool noHotspot = (anim.OriginX == 0 && anim.OriginY == 0);
			const bool noColdspot = (first.ColdspotX == 0 && first.ColdspotY == 0);
			const bool noGunspot = (first.GunspotX == 0 && first.GunspotY == 0);
			so.WriteValue<std::uint16_t>(spot(anim.OriginX, Border, noHotspot));
			so.WriteValue<std::uint16_t>(spot(anim.OriginY, Border, noHotspot));
			so.WriteValue<std::uint16_t>(spot(baseX, -first.ColdspotX, noColdspot));
			so.WriteValue<std::uint16_t>(spot(baseY, -first.ColdspotY, noColdspot));
			so.WriteValue<std::uint16_t>(spot(baseX, -first.GunspotX, noGunspot));
			so.WriteValue<std::uint16_t>(spot(baseY, -first.GunspotY, noGunspot));

			// The sheet size, then twelve bytes per frame in frame order. The position and size
			// say where to cut the frame out, the offset where it belongs in its cell. Packed
			// sides are at most 1024, so 16 bits hold them.
			if (packed) {
				so.WriteValue<std::uint16_t>(std::uint16_t(sheetWidth));
				so.WriteValue<std::uint16_t>(std::uint16_t(sheetHeight));
				for (const ZT2Anims::FrameRect& rect : rects) {
					so.WriteValue<std::uint16_t>(std::uint16_t(rect.X));
					so.WriteValue<std::uint16_t>(std::uint16_t(rect.Y));
					so.WriteValue<std::uint16_t>(std::uint16_t(rect.Width));
					so.WriteValue<std::uint16_t>(std::uint16_t(rect.Height));
					so.WriteValue<std::uint16_t>(std::uint16_t(rect.OffsetX));
					so.WriteValue<std::uint16_t>(std::uint16_t(rect.OffsetY));
				}
			}

			if (channels == 4) {
				WriteQoiRgbaChunks(so, pixels.get(), std::uint32_t(sheetWidth), std::uint32_t(sheetHeight));
			} else {
				// The indices (and alphas) in place, in the first bytes of the buffer.
				std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(pixels.get());
				// Narrows the pixels within the same buffer. This works only in ascending order:
				// with two channels, pixel 3 is read from bytes 12 to 15 and written to 6 and 7,
				// which were read before. The copy in rgba matters for pixel 0, whose source and
				// target overlap.
				for (std::size_t i = 0; i < pixelCount; i++) {
					std::uint8_t rgba[4];
					std::memcpy(rgba, &pixels[i], 4);
					bytes[i * std::size_t(channels)] = rgba[0];
					if (channels == 2) {
						bytes[i * 2 + 1] = rgba[3];
					}
				}
				Resources::QoiEncoder::Encode(so, bytes, sheetWidth, sheetHeight, channels);
			}

			// Writing leaves the stream at its end, so it is rewound before the pak reads it.
			so.Seek(0, SeekOrigin::Begin);
			HX_ASSERT(pak.AddFile(so, path, Haxel::IO::PakPreferredCompression::Deflate), false, "Failed to add file to .pak container");
			return true;
		}
	}

	// Places the frames in the given order on the first shelf with room and opens a new shelf
	// below when none has any. A shelf can run over two page columns, with a cursor for each. On
	// false some positions are already overwritten, and the used size covers only the frames
	// placed so far.
	bool ZT2Anims::PackFrames(SmallVector<FrameRect, 0>& rects, const SmallVector<std::int32_t, 0>& order, std::int32_t widthLimit,
		std::int32_t pageSize, bool splitRows, SmallVector<FrameShelf, 0>& shelves, std::int32_t& usedWidth, std::int32_t& usedHeight)
	{
		usedWidth = 0;
		usedHeight = 0;
		shelves.clear();
		// Also keeps the divisions by the page size below from dividing by zero.
		if (pageSize < 1 || widthLimit < 0) {
			return false;
		}

		// Rounded up: with pages of 512, a limit of 512 gives one column and 513 gives two. A
		// shelf has only two cursors, so three or more are refused.
		const std::int32_t pageColumns = (widthLimit + pageSize - 1) / pageSize;
		if (pageColumns >= 3) {
			return false;
		}
		const bool twoColumns = (pageColumns == 2);
		// With two columns the first stops two pixels short of the page line, at 510, which keeps
		// the usual gap to frames starting at 512.
		const std::int32_t columnLimit = (twoColumns ? pageSize - 2 : widthLimit);

		std::int32_t rowLimit[2] = {std::min(pageSize, MaxTextureSize), 0};
		std::int32_t rowCursor[2] = {0, 0};
		bool twoRows = false;
		if (splitRows) {
			// Pages of 512 give two rows: the first ends at 510 and the second runs from 512 to
			// 1024. Pages of 1024 give one, and the call then behaves as if unsplit.
			const std::int32_t pageRows = (MaxTextureSize + pageSize - 1) / pageSize;
			if (pageRows >= 3) {
				return false;
			}
			if (pageRows == 2) {
				twoRows = true;
				rowLimit[0] = pageSize - 2;
				rowCursor[1] = pageSize;
				rowLimit[1] = std::min(2 * pageSize, MaxTextureSize);
			}
		}

		for (const std::int32_t i : order) {
			FrameRect& rect = rects[i];
			bool placed = false;
			for (FrameShelf& shelf : shelves) {
				// Never true for an order sorted by falling height; it keeps the result valid for
				// any other order.
				if (rect.Height > shelf.Height) {
					continue;
				}
				std::int32_t column;
				if (shelf.Cursor[0] + rect.Width <= columnLimit) {
					column = 0;
				} else if (twoColumns && shelf.Cursor[1] + rect.Width <= widthLimit) {
					column = 1;
				} else {
					continue;
				}
				rect.X = shelf.Cursor[column];
				// Leaves two empty pixels between neighbours. The gap may pass the limit, as only
				// the frame itself is tested against it.
				shelf.Cursor[column] += rect.Width + 2;
				rect.Y = shelf.Y;
				placed = true;
				break;
			}

			if (!placed) {
				std::int32_t rowPage;
				if (rowCursor[0] + rect.Height <= rowLimit[0]) {
					rowPage = 0;
				} else if (twoRows && rowCursor[1] + rect.Height <= rowLimit[1]) {
					rowPage = 1;
				} else {
					return false;
				}
				FrameShelf& shelf = shelves.emplace_back();
				shelf.Y = rowCursor[rowPage];
				shelf.Height = rect.Height;
				shelf.Cursor[0] = 0;
				shelf.Cursor[1] = pageSize;
				rowCursor[rowPage] += rect.Height + 2;
				// A frame too wide for the first column may still fit the second: 511 pixels
				// exceed 510, but 512 + 511 is within a limit of 1024. The first column of that
				// shelf then stays open for narrower frames.
				if (rect.Width <= columnLimit) {
					rect.X = 0;
					shelf.Cursor[0] += rect.Width + 2;
				} else if (twoColumns && pageSize + rect.Width <= widthLimit) {
					rect.X = pageSize;
					shelf.Cursor[1] += rect.Width + 2;
				} else {
					return false;
				}
				rect.Y = shelf.Y;
			}

			usedWidth = std::max(usedWidth, rect.X + rect.Width);
			usedHeight = std::max(usedHeight, rect.Y + rect.Height);
		}
		return true;
	}

	// Works through the animations one by one. A problem with a single animation skips it, while a
	// stop request or a refusal by the pak ends the import and leaves the sheets already added in
	// place. The animations are changed on the way: their grid is stored in them, and writeSheet
	// may replace an origin.
	void ZT2Anims::ImportAnimations(PakWriter& pak, ZT2Version version, SmallVector<AnimSection, 0>& animations, ConversionProgress progress)
	{
		if (animations.empty()) {
			return;
		}
		LOGI("Importing animations...");
		const AnimSetMapping mapping = AnimSetMapping::CreateForAnimations(version);

		SmallVector<FrameRect, 0> rects;
		const std::size_t count = animations.size();
		for (std::size_t i = 0; i < count; i++) {
			if (progress.IsStopRequested()) {
				return;
			}
			progress.Report(float(i + 1) / float(count));
			AnimSection& anim = animations[i];
			// The reader may have cut the frame count to zero, and writeSheet reads the first
			// frame unconditionally.
			if (anim.FrameCount == 0 || anim.Frames.empty()) {
				continue;
			}
			const AnimSetMapping::Entry* entry = mapping.Get(std::uint32_t(anim.Set), anim.Anim);
			if (entry == nullptr || entry->Category == AnimSetMapping::Discarded) {
				continue;
			}

			const std::int32_t cellWidth = anim.SizeX + 2 * Border;
			const std::int32_t cellHeight = anim.SizeY + 2 * Border;
			const GridChoice grid = chooseGrid(anim.FrameCount, cellWidth, cellHeight);
			// Stored for packed sheets too, since the header holds the grid in either case.
			anim.Columns = std::uint8_t(grid.Columns);
			anim.Rows = std::uint8_t(grid.Rows);

			const PixelFix fix = choosePixelFix(*entry, anim);
			if (entry->Name.empty()) {
				LOGE("Entry name is empty");
				continue;
			}
			const String fileName = String::concatenate(entry->Name, ".aura");
			const String path = FileSystem::CombinePath({"Animations", entry->Category, fileName});

			rects.clear();
			rects.reserve(anim.FrameCount);
			// Every frame gets a rectangle, even an empty one, so that an index in rects is always
			// a frame number. The offset is the same sum that places a frame in its grid cell,
			// border included.
			for (const FrameSection& frame : anim.Frames) {
				FrameRect& rect = rects.emplace_back();
				rect.Width = frame.SizeX;
				rect.Height = frame.SizeY;
				rect.OffsetX = anim.OriginX + frame.HotspotX + Border;
				rect.OffsetY = anim.OriginY + frame.HotspotY + Border;
			}

			const PackResult packing = packFrames(rects);
			std::int32_t sheetWidth, sheetHeight;
			if (packing.Packed) {
				sheetWidth = packing.Width;
				sheetHeight = packing.Height;
				bool crossing = false;
				for (const FrameRect& rect : rects) {
					// Compares the pages of the first and last pixel. At X 500 a width of 12 ends
					// at 511 on the same page, while 20 ends at 519 on the next. Only layouts made
					// with the 1024 page can cross.
					crossing = crossing || (rect.Width > 0 && rect.X / PageLine != (rect.X + rect.Width - 1) / PageLine) ||
						(rect.Height > 0 && rect.Y / PageLine != (rect.Y + rect.Height - 1) / PageLine);
				}
				if (crossing) {
					LOGW("Frames of {}:{} \"{}/{}\" lie across a {}-pixel page line of its {}x{} sheet, a platform that splits the texture into pages draws them cut off",
						anim.Set, anim.Anim, entry->Category, entry->Name, PageLine, sheetWidth, sheetHeight);
				}
			} else {
				const std::int64_t gridWidth = std::int64_t(anim.Columns) * cellWidth;
				const std::int64_t gridHeight = std::int64_t(anim.Rows) * cellHeight;
				// Only a warning: the oversized sheet is still written unless it also exceeds
				// MaxSheetSide.
				if (!grid.Fits) {
					LOGW("No frame configuration of {}:{} \"{}/{}\" fits into a {}x{} texture ({} frames of {}x{})", anim.Set, anim.Anim,
						entry->Category, entry->Name, MaxTextureSize, MaxTextureSize, anim.FrameCount, cellWidth, cellHeight);
				}
				// No device takes a larger texture, and the sheet would only cost memory.
				if (gridWidth > MaxSheetSide || gridHeight > MaxSheetSide || gridWidth < 1 || gridHeight < 1) {
					LOGE("The {}x{} sheet of {}:{} \"{}/{}\" exceeds the largest texture of {}x{}, the animation is skipped", gridWidth, gridHeight,
						anim.Set, anim.Anim, entry->Category, entry->Name, MaxSheetSide, MaxSheetSide);
					continue;
				}
				sheetWidth = std::int32_t(gridWidth);
				sheetHeight = std::int32_t(gridHeight);
			}

			if (!writeSheet(pak, path, anim, *entry, fix, rects, packing.Packed, sheetWidth, sheetHeight, cellWidth, cellHeight)) {
				return;
			}
		}
	}
}
