/*
 * Parses the start of a DirectDraw Surface file and hands the pixel reading to the base class. The
 * constructor does all the work in a fixed order: it reads the 128-byte header, checks the size,
 * chooses a pixel format from the FourCC code or the channel masks, then calls LoadPixels and
 * LoadMipMaps. Each failure returns early, so _hasLoaded is set only when the last step has been
 * reached.
 */
#include "Vorn/Graphics/TextureLoaderDds.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	namespace
	{
		// The first character goes in the lowest byte, so 'D', 'X', 'T', '1' gives 0x31545844.
		// Being constexpr, it can form the case labels below; the casts through uint8_t keep a
		// negative char from spreading its sign bit over the other bytes.
		constexpr std::uint32_t fourCC(char a, char b, char c, char d) noexcept
		{
			return std::uint32_t(std::uint8_t(a)) | std::uint32_t(std::uint8_t(b)) << 8 | std::uint32_t(std::uint8_t(c)) << 16 | std::uint32_t(std::uint8_t(d)) << 24;
		}

		constexpr std::uint32_t FlagAlphaPixels = 0x1;
		constexpr std::uint32_t FlagAlpha = 0x2;
		constexpr std::uint32_t FlagFourCC = 0x4;
		constexpr std::uint32_t FlagRgb = 0x40;
		constexpr std::uint32_t FlagLuminance = 0x20000;

		// On false, format is left unassigned, so the caller must not go on to use it.
		bool formatOfFourCC(std::uint32_t code, PixelFormat& format) noexcept
		{
			switch (code) {
				case fourCC('D', 'X', 'T', '1'): format = PixelFormat::RGB_DXT1; return true;
				case fourCC('D', 'X', 'T', '3'): format = PixelFormat::RGBA_DXT3; return true;
				case fourCC('D', 'X', 'T', '5'): format = PixelFormat::RGBA_DXT5; return true;
				case fourCC('E', 'T', 'C', '1'): format = PixelFormat::RGB_ETC1; return true;
				case fourCC('A', 'T', 'C', ' '): format = PixelFormat::RGB_ATC; return true;
				case fourCC('A', 'T', 'C', 'A'): format = PixelFormat::RGBA_ATC_Explicit; return true;
				case fourCC('A', 'T', 'C', 'I'): format = PixelFormat::RGBA_ATC_Interpolated; return true;
				default: return false;
			}
		}
	}

	TextureLoaderDds::TextureLoaderDds(std::unique_ptr<Haxel::IO::Stream> fileHandle) : ITextureLoader(std::move(fileHandle))
	{
		if (_fileHandle == nullptr || !_fileHandle->IsValid()) {
			return;
		}

		// Zero-filled, so the fields parsed after a short read still have defined values; the
		// result of the read is tested together with the magic.
		std::uint8_t bytes[DdsHeader::Size] = {};
		const bool complete = (_fileHandle->ReadFully(bytes, DdsHeader::Size) == DdsHeader::Size);
		DdsHeader header;
		header.magic = ReadUint32(bytes);
		header.height = ReadUint32(bytes + 12);
		header.width = ReadUint32(bytes + 16);
		header.mipMapCount = ReadUint32(bytes + 28);
		header.pixelFormatFlags = ReadUint32(bytes + 80);
		header.fourCC = ReadUint32(bytes + 84);
		header.rgbBitCount = ReadUint32(bytes + 88);
		header.redMask = ReadUint32(bytes + 92);
		header.greenMask = ReadUint32(bytes + 96);
		header.blueMask = ReadUint32(bytes + 100);
		header.alphaMask = ReadUint32(bytes + 104);
		if (header.magic != fourCC('D', 'D', 'S', ' ') || !complete) {
			HX_LOG_AT(Assert, "Invalid DDS signature");
			HX_LOG_AT(Assert, "DDS header cannot be read");
			return;
		}

		if (!CheckSize(header.width, header.height, header.mipMapCount)) {
			return;
		}
		_width = std::int32_t(header.width);
		_height = std::int32_t(header.height);
		// A count of 0 still means one level, the image itself.
		_mipMapCount = (header.mipMapCount == 0 ? 1 : std::int32_t(header.mipMapCount));
		_headerSize = DdsHeader::Size;

		// Has no initial value: each branch below either assigns it or returns before LoadPixels.
		PixelFormat format;
		const bool compressed = (header.pixelFormatFlags & FlagFourCC) != 0;
		if (compressed) {
			const std::uint32_t code = header.fourCC;
			LOGI("FourCC: \"{:c}{:c}{:c}{:c}\" (0x{:x})", char(code), char(code >> 8), char(code >> 16), char(code >> 24), code);
			if (!formatOfFourCC(code, format)) {
				LOGE("Unsupported FourCC compression code: {}", code);
				HX_LOG_AT(Assert, "DDS format cannot be parsed");
				return;
			}
		} else {
			LOGI("Pixel masks ({}bit): R:0x{:x} G:0x{:x} B:0x{:x} A:0x{:x}", header.rgbBitCount, header.redMask, header.greenMask, header.blueMask,
				header.alphaMask);
			if ((header.pixelFormatFlags & (FlagRgb | FlagAlphaPixels)) != 0) {
				// Both byte orders give the same PixelFormat; the difference is recorded in
				// swapRedBlue further down.
				const bool bgr = (header.redMask == 0xFF0000 && header.greenMask == 0xFF00 && header.blueMask == 0xFF);
				const bool rgb = (header.redMask == 0xFF && header.greenMask == 0xFF00 && header.blueMask == 0xFF0000);
				if ((bgr || rgb) && header.alphaMask == 0) {
					format = PixelFormat::RGB8;
				} else if ((bgr || rgb) && header.alphaMask == 0xFF000000) {
					format = PixelFormat::RGBA8;
				} else {
					LOGE("Unsupported DDPF_RGB pixel format");
					HX_LOG_AT(Assert, "DDS format cannot be parsed");
					return;
				}
			} else if ((header.pixelFormatFlags & FlagLuminance) != 0) {
				format = PixelFormat::RG8;
			} else if ((header.pixelFormatFlags & FlagAlpha) != 0) {
				format = PixelFormat::R8;
			} else {
				LOGE("Unsupported DDS uncompressed pixel format: {}", header.pixelFormatFlags);
				HX_LOG_AT(Assert, "DDS format cannot be parsed");
				return;
			}
		}

		if (!LoadPixels(format)) {
			return;
		}
		// Red mask 0xFF0000 is above blue mask 0xFF, so blue is stored first and the flag is set;
		// with the two exchanged it stays false. The masks count only for uncompressed pixels of
		// more than 16 bits.
		if (!compressed && header.redMask > header.blueMask && header.rgbBitCount > 16) {
			_texFormat.swapRedBlue = true;
		}
		LoadMipMaps(0);
		_hasLoaded = true;
	}
}
