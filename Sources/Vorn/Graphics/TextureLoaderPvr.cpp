/*
 * Reads a PVR version 3 header and finds the pixel format in its 64-bit format field, which holds
 * either a number for a compressed format or channel letters with their bit counts. The
 * constructor checks the header, size and metadata length first, then resolves the format through
 * the table or the switch below. The base class loads the pixels and mip levels, and _hasLoaded is
 * set after that.
 */
#include "Vorn/Graphics/TextureLoaderPvr.h"

#include "Shared/Base/Log.h"

#include <cstring>

namespace Vorn
{
	namespace
	{
		// One supported uncompressed layout: the channel letters in the order the file names them
		// and the bits of each, with 0 for a channel that is not there.
		struct UncompressedLayout
		{
			const char* channels;
			std::uint8_t bits[4];
			PixelFormat format;
			bool swapRedBlue;
		};

		// Letters and bits must both match, so "rgba" with 5, 5, 5, 1 and with 4, 4, 4, 4 are
		// separate entries. "bgra" shares RGBA8 and differs only in its swap flag.
		constexpr UncompressedLayout UncompressedLayouts[] = {
			{"a", {8, 0, 0, 0}, PixelFormat::R8, false},
			{"l", {8, 0, 0, 0}, PixelFormat::R8, false},
			{"la", {8, 8, 0, 0}, PixelFormat::RG8, false},
			{"rgb", {5, 6, 5, 0}, PixelFormat::RGB565, false},
			{"rgb", {8, 8, 8, 0}, PixelFormat::RGB8, false},
			{"rgba", {5, 5, 5, 1}, PixelFormat::RGB5A1, false},
			{"rgba", {4, 4, 4, 4}, PixelFormat::RGBA4, false},
			{"rgba", {8, 8, 8, 8}, PixelFormat::RGBA8, false},
			{"bgra", {8, 8, 8, 8}, PixelFormat::RGBA8, true},
		};

		// On false, format keeps the value it had.
		bool formatOfCompressed(std::uint32_t number, PixelFormat& format) noexcept
		{
			switch (number) {
				case 0: format = PixelFormat::RGB_PVRTC_2BPP; return true;
				case 1: format = PixelFormat::RGBA_PVRTC_2BPP; return true;
				case 2: format = PixelFormat::RGB_PVRTC_4BPP; return true;
				case 3: format = PixelFormat::RGBA_PVRTC_4BPP; return true;
				case 6: format = PixelFormat::RGB_ETC1; return true;
				case 7: format = PixelFormat::RGB_DXT1; return true;
				case 9: format = PixelFormat::RGBA_DXT3; return true;
				case 11: format = PixelFormat::RGBA_DXT5; return true;
				case 22: format = PixelFormat::RGB8_ETC2; return true;
				case 23: format = PixelFormat::RGBA8_ETC2; return true;
				case 24: format = PixelFormat::RGB8A1_ETC2; return true;
				case 25: format = PixelFormat::R11_EAC; return true;
				case 26: format = PixelFormat::RG11_EAC; return true;
				default:
					if (number >= 27 && number <= 40) {
						// Needs the ASTC enumerators to be consecutive and in the file's order: 31
						// gives 32 + 4 = 36, ASTC_6x6, and 40 gives 45, ASTC_12x12.
						format = PixelFormat(std::uint32_t(PixelFormat::ASTC_4x4) + (number - 27));
						return true;
					}
					return false;
			}
		}
	}

	TextureLoaderPvr::TextureLoaderPvr(std::unique_ptr<Haxel::IO::Stream> fileHandle) : ITextureLoader(std::move(fileHandle))
	{
		if (_fileHandle == nullptr || !_fileHandle->IsValid()) {
			return;
		}

		std::uint8_t bytes[Pvr3Header::Size] = {};
		const bool complete = (_fileHandle->ReadFully(bytes, Pvr3Header::Size) == Pvr3Header::Size);
		Pvr3Header header;
		header.version = ReadUint32(bytes);
		// Joined from two 32-bit words, the low one first.
		header.pixelFormat = std::uint64_t(ReadUint32(bytes + 8)) | std::uint64_t(ReadUint32(bytes + 12)) << 32;
		header.height = ReadUint32(bytes + 24);
		header.width = ReadUint32(bytes + 28);
		header.numMipmaps = ReadUint32(bytes + 44);
		header.metaDataSize = ReadUint32(bytes + 48);
		if (header.version != Pvr3Header::Version || !complete) {
			HX_LOG_AT(Assert, "Invalid PVR3 signature");
			HX_LOG_AT(Assert, "PVR header cannot be read");
			return;
		}

		if (!CheckSize(header.width, header.height, header.numMipmaps)) {
			return;
		}
		// The header size is a 32-bit number of the file: metadata that cannot fit one cannot be real.
		const std::uint64_t headerSize = std::uint64_t(Pvr3Header::Size) + header.metaDataSize;
		if (headerSize > 0xFFFFFFFFull) {
			LOGE("Texture header of {} bytes is larger than the file of {} bytes", headerSize, _fileHandle->GetSize());
			return;
		}
		_width = std::int32_t(header.width);
		_height = std::int32_t(header.height);
		_mipMapCount = (header.numMipmaps == 0 ? 1 : std::int32_t(header.numMipmaps));
		_headerSize = std::uint32_t(headerSize);

		PixelFormat format = PixelFormat::Unknown;
		bool swapRedBlue = false;
		// A nonzero upper half holds bit counts and so marks an uncompressed format. 8-bit "rgba"
		// has 0x61626772 below, with 'r' in the lowest byte, and 0x08080808 above.
		if ((header.pixelFormat >> 32) != 0) {
			char letters[5] = {};
			std::uint8_t bits[4];
			for (std::int32_t i = 0; i < 4; i++) {
				letters[i] = char(header.pixelFormat >> (i * 8));
				bits[i] = std::uint8_t(header.pixelFormat >> (32 + i * 8));
			}
			LOGI("Uncompressed format: {:c}{:c}{:c}{:c} ({}, {}, {}, {})", letters[0], letters[1], letters[2], letters[3], bits[0], bits[1], bits[2],
				bits[3]);
			bool found = false;
			for (const UncompressedLayout& layout : UncompressedLayouts) {
				const std::size_t count = std::strlen(layout.channels);
				// The letter after a shorter name must be 0; otherwise "rgb" would also match the
				// start of "rgba".
				if (std::memcmp(letters, layout.channels, count) == 0 && (count == 4 || letters[count] == 0)
					&& std::memcmp(bits, layout.bits, 4) == 0) {
					format = layout.format;
					swapRedBlue = layout.swapRedBlue;
					found = true;
					break;
				}
			}
			if (!found) {
				LOGE("Unsupported PVR3 uncompressed format: 0x{:x}", header.pixelFormat);
				HX_LOG_AT(Assert, "PVR format cannot be parsed");
				return;
			}
		} else {
			const std::uint32_t number = std::uint32_t(header.pixelFormat);
			LOGI("Compressed format: {}", number);
			if (number == 4 || number == 5) {
				LOGF("No support for PVRTC-II compression");
				format = PixelFormat::RGB8;
			} else if (number > 40 || !formatOfCompressed(number, format)) {
				LOGE("Unsupported PVR3 compressed format: 0x{:x}", number);
				HX_LOG_AT(Assert, "PVR format cannot be parsed");
				return;
			}
		}

		if (!LoadPixels(format)) {
			return;
		}
		_texFormat.swapRedBlue = swapRedBlue;
		// The levels follow one another with no size word between them, hence 0.
		LoadMipMaps(0);
		_hasLoaded = true;
	}
}
