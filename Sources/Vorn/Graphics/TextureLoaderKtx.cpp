/*
 * Reads a KTX header, translates its GL internal format to a PixelFormat and lets the base class
 * load the pixels. The constructor checks the identifier and byte order before it relies on any
 * other field, then works out where the first level's pixels begin. It sets _hasLoaded last, so an
 * early return leaves the loader unloaded.
 */
#include "Vorn/Graphics/TextureLoaderKtx.h"

#include "Shared/Base/Log.h"

#include <cstring>

namespace Vorn
{
	namespace
	{
		// Compared as bytes and not as numbers, so the check does not depend on byte order.
		constexpr std::uint8_t Identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
		/** What the endianness word reads as when the file was written in the other byte order. */
		constexpr std::uint32_t OtherEndianness = 0x01020304;
	}

	// An unknown code is not refused here: the constructor passes the resulting Unknown on to
	// LoadPixels, whose result decides whether loading continues.
	PixelFormat TextureLoaderKtx::pixelFormatFromCode(std::uint32_t glInternalFormat)
	{
		switch (glInternalFormat) {
			case 1: return PixelFormat::R8;
			case 2: return PixelFormat::RG8;
			case 3: return PixelFormat::RGB8;
			case 4: return PixelFormat::RGBA8;
			case 0x8229: return PixelFormat::R8;            // GL_R8
			case 0x822B: return PixelFormat::RG8;           // GL_RG8
			case 0x8051: return PixelFormat::RGB8;          // GL_RGB8
			case 0x8058: return PixelFormat::RGBA8;         // GL_RGBA8
			case 0x8D62: return PixelFormat::RGB565;        // GL_RGB565
			case 0x8057: return PixelFormat::RGB5A1;        // GL_RGB5_A1
			case 0x8056: return PixelFormat::RGBA4;         // GL_RGBA4
			case 0x881B: return PixelFormat::RGB16F;        // GL_RGB16F
			case 0x881A: return PixelFormat::RGBA16F;       // GL_RGBA16F
			case 0x8815: return PixelFormat::RGB32F;        // GL_RGB32F
			case 0x8814: return PixelFormat::RGBA32F;       // GL_RGBA32F
			case 0x81A5: return PixelFormat::Depth16;       // GL_DEPTH_COMPONENT16
			case 0x81A6: return PixelFormat::Depth24;       // GL_DEPTH_COMPONENT24
			case 0x8CAC: return PixelFormat::Depth32F;      // GL_DEPTH_COMPONENT32F
			case 0x83F0: return PixelFormat::RGB_DXT1;
			case 0x83F1: return PixelFormat::RGBA_DXT1;
			case 0x83F2: return PixelFormat::RGBA_DXT3;
			case 0x83F3: return PixelFormat::RGBA_DXT5;
			case 0x8D64: return PixelFormat::RGB_ETC1;      // GL_ETC1_RGB8_OES
			case 0x9270: return PixelFormat::R11_EAC;
			case 0x9272: return PixelFormat::RG11_EAC;
			case 0x9274: return PixelFormat::RGB8_ETC2;
			case 0x9276: return PixelFormat::RGB8A1_ETC2;
			case 0x9278: return PixelFormat::RGBA8_ETC2;
			case 0x8C92: return PixelFormat::RGB_ATC;
			case 0x8C93: return PixelFormat::RGBA_ATC_Explicit;
			case 0x87EE: return PixelFormat::RGBA_ATC_Interpolated;
			// The PVRTC codes run in a different order from the enumerators, so they are mapped
			// one by one and not by an offset.
			case 0x8C00: return PixelFormat::RGB_PVRTC_4BPP;
			case 0x8C01: return PixelFormat::RGB_PVRTC_2BPP;
			case 0x8C02: return PixelFormat::RGBA_PVRTC_4BPP;
			case 0x8C03: return PixelFormat::RGBA_PVRTC_2BPP;
			default:
				if (glInternalFormat >= 0x93B0 && glInternalFormat <= 0x93BD) {
					// Relies on the 14 ASTC enumerators staying consecutive and in the order of
					// the GL codes: 0x93B4 gives 32 + 4 = 36, ASTC_6x6, and the last code, 0x93BD,
					// gives 45, ASTC_12x12.
					return PixelFormat(std::uint32_t(PixelFormat::ASTC_4x4) + (glInternalFormat - 0x93B0));
				}
				LOGF("Unknown internal format: 0x{:x}", glInternalFormat);
				return PixelFormat::Unknown;
		}
	}

	TextureLoaderKtx::TextureLoaderKtx(std::unique_ptr<Haxel::IO::Stream> fileHandle) : ITextureLoader(std::move(fileHandle))
	{
		if (_fileHandle == nullptr || !_fileHandle->IsValid()) {
			return;
		}

		std::uint8_t bytes[KtxHeader::Size] = {};
		const bool complete = (_fileHandle->ReadFully(bytes, KtxHeader::Size) == KtxHeader::Size);
		KtxHeader header;
		std::memcpy(header.identifier, bytes, sizeof(header.identifier));
		// The offsets are those of the file, not of the struct: header words that the loader has
		// no use for are skipped, such as the ones between 16 and 27.
		header.endianness = ReadUint32(bytes + 12);
		header.glInternalFormat = ReadUint32(bytes + 28);
		header.pixelWidth = ReadUint32(bytes + 36);
		header.pixelHeight = ReadUint32(bytes + 40);
		header.numberOfMipmapLevels = ReadUint32(bytes + 56);
		header.bytesOfKeyValueData = ReadUint32(bytes + 60);
		if (std::memcmp(header.identifier, Identifier, sizeof(Identifier)) != 0 || !complete) {
			HX_LOG_AT(Assert, "Invalid KTX signature");
			HX_LOG_AT(Assert, "KTX header cannot be read");
			return;
		}
		// No field is byte-swapped anywhere in this loader, so a file of the other byte order is
		// refused.
		if (header.endianness == OtherEndianness) {
			HX_LOG_AT(Assert, "File endianess doesn't match machine one");
			HX_LOG_AT(Assert, "KTX header cannot be read");
			return;
		}

		if (!CheckSize(header.pixelWidth, header.pixelHeight, header.numberOfMipmapLevels)) {
			return;
		}
		// Key/value data that does not fit the file's 32-bit offsets cannot be real.
		const std::uint64_t headerSize = std::uint64_t(KtxHeader::Size) + header.bytesOfKeyValueData + 4;
		// The extra 4 bytes step over the image size stored before the first level: without
		// key/value data the pixels begin at 64 + 0 + 4 = 68. The sum is made in 64 bits because
		// the largest key/value length, 0xFFFFFFFF, would wrap in 32.
		if (headerSize > 0xFFFFFFFFull) {
			LOGE("Texture header of {} bytes is larger than the file of {} bytes", headerSize, _fileHandle->GetSize());
			return;
		}
		_width = std::int32_t(header.pixelWidth);
		_height = std::int32_t(header.pixelHeight);
		_mipMapCount = std::int32_t(header.numberOfMipmapLevels);
		_headerSize = std::uint32_t(headerSize);

		if (!LoadPixels(pixelFormatFromCode(header.glInternalFormat))) {
			return;
		}
		// The 4 accounts for the image size word that precedes the pixels of each level.
		LoadMipMaps(4);
		_hasLoaded = true;
	}
}
