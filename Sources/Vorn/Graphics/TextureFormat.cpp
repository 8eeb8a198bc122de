/*
 * Answers questions about pixel formats: how many channels they have, whether they are compressed,
 * and how many bytes each mip level takes. Sizes rest on one table, layoutOf(), which treats an
 * uncompressed texel as a 1 × 1 block so that both kinds of format share the same arithmetic.
 * calculateMipSizes() looks the layout up once, then lays the levels one after another, largest
 * first. Intermediate results are 64-bit and are clamped when stored in 32 bits.
 */
#include "Vorn/Graphics/TextureFormat.h"

#include "Shared/Base/Log.h"

#include <cstdint>
#include <limits>

namespace Vorn
{
	namespace
	{
		struct BlockLayout
		{
			std::uint32_t bytesPerBlock;
			std::uint32_t blockWidth;
			std::uint32_t blockHeight;
			/** The least a level takes, however small. */
			std::uint32_t minimumSize;
		};

		// The upper end of the range tested by isCompressed(); a compressed format added after it
		// in the enumeration needs this moved.
		constexpr std::uint32_t LastCompressed = std::uint32_t(PixelFormat::ASTC_12x12);

		/** The layout of every format with fixed-size texels or blocks; bytesPerBlock 0 for the others. */
		constexpr BlockLayout layoutOf(PixelFormat format) noexcept
		{
			switch (format) {
				// Uncompressed formats: the block is one texel, so bytesPerBlock is the bytes per
				// pixel.
				case PixelFormat::R8: return {1, 1, 1, 1};
				case PixelFormat::RG8:
				case PixelFormat::RGB565:
				case PixelFormat::RGB5A1:
				case PixelFormat::RGBA4: return {2, 1, 1, 1};
				case PixelFormat::RGB8: return {3, 1, 1, 1};
				case PixelFormat::RGBA8: return {4, 1, 1, 1};
				case PixelFormat::RGB_DXT1:
				case PixelFormat::RGBA_DXT1:
				case PixelFormat::RGB_ETC1:
				case PixelFormat::RGB8_ETC2:
				case PixelFormat::RGB8A1_ETC2:
				case PixelFormat::R11_EAC:
				case PixelFormat::RGB_ATC: return {8, 4, 4, 8};
				case PixelFormat::RGBA_DXT3:
				case PixelFormat::RGBA_DXT5:
				case PixelFormat::RGBA8_ETC2:
				case PixelFormat::RG11_EAC:
				case PixelFormat::RGBA_ATC_Explicit:
				case PixelFormat::RGBA_ATC_Interpolated: return {16, 4, 4, 16};
				case PixelFormat::RGB_PVRTC_2BPP:
				// The minimum is four blocks of 8 bytes: a 4 × 4 level at 4 bits per pixel covers
				// one block but still takes 32 bytes.
				case PixelFormat::RGBA_PVRTC_2BPP: return {8, 8, 4, 32};
				case PixelFormat::RGB_PVRTC_4BPP:
				case PixelFormat::RGBA_PVRTC_4BPP: return {8, 4, 4, 32};
				// Every ASTC block takes 16 bytes; only the area it covers differs.
				case PixelFormat::ASTC_4x4: return {16, 4, 4, 16};
				case PixelFormat::ASTC_5x4: return {16, 5, 4, 16};
				case PixelFormat::ASTC_5x5: return {16, 5, 5, 16};
				case PixelFormat::ASTC_6x5: return {16, 6, 5, 16};
				case PixelFormat::ASTC_6x6: return {16, 6, 6, 16};
				case PixelFormat::ASTC_8x5: return {16, 8, 5, 16};
				case PixelFormat::ASTC_8x6: return {16, 8, 6, 16};
				case PixelFormat::ASTC_8x8: return {16, 8, 8, 16};
				case PixelFormat::ASTC_10x5: return {16, 10, 5, 16};
				case PixelFormat::ASTC_10x6: return {16, 10, 6, 16};
				case PixelFormat::ASTC_10x8: return {16, 10, 8, 16};
				case PixelFormat::ASTC_10x10: return {16, 10, 10, 16};
				case PixelFormat::ASTC_12x10: return {16, 12, 10, 16};
				case PixelFormat::ASTC_12x12: return {16, 12, 12, 16};
				default: return {0, 1, 1, 1};
			}
		}

		/** Blocks needed to cover `pixels`: a partly covered block is stored whole. */
		std::uint64_t blocksFor(std::int32_t pixels, std::uint32_t blockSize) noexcept
		{
			// Rounds up: 5 pixels in blocks of 4 give (5 + 3) / 4 = 2 blocks.
			return (pixels > 0 ? (std::uint64_t(pixels) + blockSize - 1) / blockSize : 0);
		}

		/** Sizes are 32-bit: what would not fit stays at the largest value instead of wrapping to a small one. */
		std::uint32_t saturated(std::uint64_t value) noexcept
		{
			return (value > std::numeric_limits<std::uint32_t>::max() ? std::numeric_limits<std::uint32_t>::max() : std::uint32_t(value));
		}

		// Must not be called with a layout whose bytesPerBlock is 0, since it divides by that
		// value; calculateMipSizes() tests for this first.
		std::uint32_t levelSize(const BlockLayout& layout, std::int32_t width, std::int32_t height) noexcept
		{
			// Each side is below 2^31 pixels, so the block count fits; the bytes may not.
			const std::uint64_t blocks = blocksFor(width, layout.blockWidth) * blocksFor(height, layout.blockHeight);
			// Compares by division, because the product itself could wrap: two sides near 2^31
			// with 1 × 1 blocks give almost 2^62 blocks, and 16 bytes for each would pass 64 bits.
			const std::uint64_t bytes = (blocks > std::numeric_limits<std::uint64_t>::max() / layout.bytesPerBlock
				? std::numeric_limits<std::uint64_t>::max() : blocks * layout.bytesPerBlock);
			const std::uint32_t size = saturated(bytes);
			return (size < layout.minimumSize ? layout.minimumSize : size);
		}
	}

	std::int32_t TextureFormat::numChannels(PixelFormat format) noexcept
	{
		switch (format) {
			case PixelFormat::R8:
			case PixelFormat::R11_EAC: return 1;
			case PixelFormat::RG8:
			case PixelFormat::RG11_EAC: return 2;
			case PixelFormat::RGB8:
			case PixelFormat::RGB565:
			case PixelFormat::RGB16F:
			case PixelFormat::RGB32F:
			case PixelFormat::RGB_DXT1:
			case PixelFormat::RGB_ETC1:
			case PixelFormat::RGB8_ETC2:
			case PixelFormat::RGB_ATC:
			case PixelFormat::RGB_PVRTC_2BPP:
			case PixelFormat::RGB_PVRTC_4BPP: return 3;
			// Formats not listed count as four channels. The result is never 0, which Texture
			// needs, as it takes a size estimate of 0 for "no storage".
			default: return 4;
		}
	}

	bool TextureFormat::isCompressed(PixelFormat format) noexcept
	{
		const std::uint32_t value = std::uint32_t(format);
		// Depends on the order of PixelFormat: everything from RGB_DXT1 to LastCompressed has to
		// be a compressed format.
		return value >= std::uint32_t(PixelFormat::RGB_DXT1) && value <= LastCompressed;
	}

	// Both arrays need room for mipMapCount entries. An 8 × 8 RGBA_DXT1 image with three levels
	// gets sizes 32, 8 and 8 at offsets 0, 32 and 40, and the result is 48; the 2 × 2 level still
	// takes a whole block.
	std::uint32_t TextureFormat::calculateMipSizes(PixelFormat format, std::int32_t width, std::int32_t height, std::int32_t mipMapCount,
		std::uint32_t* mipDataOffsets, std::uint32_t* mipDataSizes)
	{
		const BlockLayout layout = layoutOf(format);
		const bool hasSizes = (layout.bytesPerBlock != 0);
		if (!hasSizes) {
			LOGF("MIP maps not supported for pixel format: {}", std::uint32_t(format));
		}
		HX_ASSERT(mipDataOffsets != nullptr && mipDataSizes != nullptr, 0, "MIP map offsets and sizes need both arrays");

		std::uint64_t total = 0;
		for (std::int32_t level = 0; level < mipMapCount; level++) {
			// The offset is the sum of the levels before this one, so it is stored before the
			// level's own size is added.
			mipDataOffsets[level] = saturated(total);
			// A format without a layout was logged above; each of its levels counts as 1, which
			// also keeps levelSize() from dividing by 0.
			const std::uint32_t size = (hasSizes ? levelSize(layout, width, height) : 1);
			mipDataSizes[level] = size;
			total += size;
			width /= 2;
			height /= 2;
		}
		return saturated(total);
	}
}
