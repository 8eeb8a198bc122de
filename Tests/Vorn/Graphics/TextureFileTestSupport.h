#pragma once

// DDS, KTX 1.1 and PVR 3 files made by the tests themselves: the header fields the loaders read,
// then the pixel data given. Each file is also kept as a seed of its loader's fuzz target.

#include <Support/TestSupport.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace TextureFileTesting
{
	inline void put32(std::string& file, std::size_t offset, std::uint32_t value)
	{
		for (int i = 0; i < 4; i++) {
			file[offset + std::size_t(i)] = char(value >> (i * 8));
		}
	}

	inline std::uint32_t fourCC(const char (&code)[5])
	{
		return std::uint32_t(std::uint8_t(code[0])) | std::uint32_t(std::uint8_t(code[1])) << 8 | std::uint32_t(std::uint8_t(code[2])) << 16
			| std::uint32_t(std::uint8_t(code[3])) << 24;
	}

	struct Dds
	{
		static constexpr std::uint32_t FourCCFlag = 0x4, RgbFlag = 0x40, AlphaPixelsFlag = 0x1, LuminanceFlag = 0x20000, AlphaFlag = 0x2;

		std::uint32_t width = 4, height = 4, mipMapCount = 0;
		std::uint32_t flags = RgbFlag, fourCC = 0, bitCount = 32;
		std::uint32_t red = 0xFF, green = 0xFF00, blue = 0xFF0000, alpha = 0xFF000000;
		std::string data;

		std::string bytes() const
		{
			std::string file(128, '\0');
			std::memcpy(file.data(), "DDS ", 4);
			put32(file, 4, 124);
			put32(file, 12, height);
			put32(file, 16, width);
			put32(file, 28, mipMapCount);
			put32(file, 76, 32);
			put32(file, 80, flags);
			put32(file, 84, fourCC);
			put32(file, 88, bitCount);
			put32(file, 92, red);
			put32(file, 96, green);
			put32(file, 100, blue);
			put32(file, 104, alpha);
			file += data;
			Testing::KeepFuzzSeed("DdsFuzzer", file);
			return file;
		}
	};

	struct Ktx
	{
		std::uint32_t internalFormat = 0x8058, width = 4, height = 4, mipMapCount = 1;
		std::uint32_t endianness = 0x04030201;
		std::string keyValueData;
		/** Each level preceded by its 4-byte size, as the file stores it. */
		std::string levels;

		std::string bytes() const
		{
			std::string file(64, '\0');
			const unsigned char identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
			std::memcpy(file.data(), identifier, 12);
			put32(file, 12, endianness);
			put32(file, 16, 0x1401);
			put32(file, 20, 1);
			put32(file, 24, 0x1908);
			put32(file, 28, internalFormat);
			put32(file, 32, 0x1908);
			put32(file, 36, width);
			put32(file, 40, height);
			put32(file, 52, 1);
			put32(file, 56, mipMapCount);
			put32(file, 60, std::uint32_t(keyValueData.size()));
			file += keyValueData + levels;
			Testing::KeepFuzzSeed("KtxFuzzer", file);
			return file;
		}

		/** A level's bytes with the size word in front. */
		static std::string level(const std::string& data)
		{
			std::string size(4, '\0');
			put32(size, 0, std::uint32_t(data.size()));
			return size + data;
		}
	};

	struct Pvr
	{
		/** Compressed: the format number; uncompressed: the channel letters (low word) and bit widths (high word). */
		std::uint64_t pixelFormat = 0;
		std::uint32_t width = 4, height = 4, mipMapCount = 1;
		std::string metadata;
		std::string data;
		std::uint32_t version = 0x03525650;

		static std::uint64_t uncompressed(const char* letters, std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, std::uint8_t b3)
		{
			std::uint64_t value = 0;
			for (int i = 0; i < 4 && letters[i] != '\0'; i++) {
				value |= std::uint64_t(std::uint8_t(letters[i])) << (i * 8);
			}
			return value | std::uint64_t(b0) << 32 | std::uint64_t(b1) << 40 | std::uint64_t(b2) << 48 | std::uint64_t(b3) << 56;
		}

		std::string bytes() const
		{
			std::string file(52, '\0');
			put32(file, 0, version);
			put32(file, 8, std::uint32_t(pixelFormat));
			put32(file, 12, std::uint32_t(pixelFormat >> 32));
			put32(file, 24, height);
			put32(file, 28, width);
			put32(file, 32, 1);
			put32(file, 36, 1);
			put32(file, 40, 1);
			put32(file, 44, mipMapCount);
			put32(file, 48, std::uint32_t(metadata.size()));
			file += metadata + data;
			Testing::KeepFuzzSeed("PvrFuzzer", file);
			return file;
		}
	};

	/** `size` bytes of a pattern that tells positions apart. */
	inline std::string pattern(std::size_t size, std::uint32_t seed = 1)
	{
		std::string bytes(size, '\0');
		for (std::size_t i = 0; i < size; i++) {
			bytes[i] = char((i * 7 + seed * 31) & 0xFF);
		}
		return bytes;
	}
}
