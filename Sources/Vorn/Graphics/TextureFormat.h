#pragma once

// Pixel layouts shared by textures, the image-file loaders and the backends' format translation,
// and the sampling state a texture records.

#include <cstdint>

namespace Vorn
{
	/** The stored values are those of the image files' descriptions; 15 and above are block-compressed. */
	enum class PixelFormat : std::uint32_t
	{
		Unknown = 0,
		R8 = 1,
		RG8 = 2,
		RGB8 = 3,
		RGBA8 = 4,
		RGB565 = 5,
		RGB5A1 = 6,
		RGBA4 = 7,
		RGB16F = 8,
		RGBA16F = 9,
		RGB32F = 10,
		RGBA32F = 11,
		Depth16 = 12,
		Depth24 = 13,
		Depth32F = 14,
		RGB_DXT1 = 15,
		RGBA_DXT1 = 16,
		RGBA_DXT3 = 17,
		RGBA_DXT5 = 18,
		RGB_ETC1 = 19,
		RGB8_ETC2 = 20,
		RGB8A1_ETC2 = 21,
		RGBA8_ETC2 = 22,
		R11_EAC = 23,
		RG11_EAC = 24,
		RGB_ATC = 25,
		RGBA_ATC_Explicit = 26,
		RGBA_ATC_Interpolated = 27,
		RGB_PVRTC_2BPP = 28,
		RGBA_PVRTC_2BPP = 29,
		RGB_PVRTC_4BPP = 30,
		RGBA_PVRTC_4BPP = 31,
		ASTC_4x4 = 32,
		ASTC_5x4 = 33,
		ASTC_5x5 = 34,
		ASTC_6x5 = 35,
		ASTC_6x6 = 36,
		ASTC_8x5 = 37,
		ASTC_8x6 = 38,
		ASTC_8x8 = 39,
		ASTC_10x5 = 40,
		ASTC_10x6 = 41,
		ASTC_10x8 = 42,
		ASTC_10x10 = 43,
		ASTC_12x10 = 44,
		ASTC_12x12 = 45,
	};

	/** How a texture is sampled between texels; 0 is the unset value. */
	enum class SamplerFilter : std::uint32_t
	{
		Unknown = 0,
		Nearest = 1,
		Linear = 2,
	};

	/** How a texture is sampled outside its edges; 0 is the unset value. */
	enum class SamplerWrapping : std::uint32_t
	{
		Unknown = 0,
		ClampToEdge = 1,
		Repeat = 3,
	};

	/**
		What a channel of a sampled texel reads: one of the texture's own channels, or a constant.
		Each channel of a texture reads itself until it is told otherwise.
	*/
	enum class TextureSwizzle : std::uint32_t
	{
		Red = 0,
		Green = 1,
		Blue = 2,
		Alpha = 3,
		Zero = 4,
		One = 5,
	};

	/** A pixel layout as a loader describes it to the backend. */
	struct TextureFormat
	{
		PixelFormat format = PixelFormat::Unknown;
		/** The pixel data stores blue before red. */
		bool swapRedBlue = false;

		/** Channels of a pixel; 4 for every value without a layout of its own. */
		static std::int32_t numChannels(PixelFormat format) noexcept;
		/** The block-compressed formats, 15 to 45. */
		static bool isCompressed(PixelFormat format) noexcept;
		/**
			The byte sizes of `mipMapCount` levels of a `width` × `height` image, each level half the
			size of the one before, and their offsets when stored one after the other; returns the
			sum of the sizes. A level of a block-compressed format takes whole blocks. Both arrays
			hold at least `mipMapCount` entries. A format without a fixed size per texel (the
			floating-point and depth formats) counts each level as 1 byte, after a Fatal log.
		*/
		static std::uint32_t calculateMipSizes(PixelFormat format, std::int32_t width, std::int32_t height, std::int32_t mipMapCount,
			std::uint32_t* mipDataOffsets, std::uint32_t* mipDataSizes);
	};
}
