#pragma once

// The game's QOI chunks made by the tests: with the codec itself, and test images that exercise
// every chunk kind (runs across the 62-pixel limit, small and larger differences, index hits,
// alpha changes).

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Resources/QoiCodec.h>

#include <Support/TestSupport.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace QoiTesting
{
	/**
		The chunks our encoder writes for the image. Images of up to 4095 pixels are kept as seeds of
		the QOI fuzz target, behind its three leading bytes: channels - 1 and the pixel count.
	*/
	inline std::string encode(const std::vector<std::uint8_t>& pixels, std::int32_t width, std::int32_t height, std::int32_t channels)
	{
		Haxel::IO::MemoryStream stream(std::int64_t(pixels.size()));
		Zelk2::Resources::QoiEncoder::Encode(stream, pixels.data(), width, height, channels);
		std::string chunks(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		const std::int64_t pixelCount = std::int64_t(width) * height;
		if (channels >= 1 && channels <= 4 && pixelCount > 0 && pixelCount <= 0x0FFF) {
			std::string seed = {char(channels - 1), char(pixelCount & 0xFF), char(pixelCount >> 8)};
			Testing::KeepFuzzSeed("QoiFuzzer", seed + chunks);
		}
		return chunks;
	}

	/** Bytes read from memory, counting every read asked of them: the work a reader does on its input. */
	class CountingStream final : public Haxel::IO::Stream
	{
	public:
		explicit CountingStream(std::vector<std::uint8_t> data) : _data(std::move(data)) {}

		void Dispose() override {}
		std::int64_t Seek(std::int64_t, Haxel::IO::SeekOrigin) override
		{
			return -1;
		}
		std::int64_t GetPosition() const override
		{
			return std::int64_t(_position);
		}
		std::int64_t Read(void* destination, std::int64_t size) override
		{
			reads++;
			const std::size_t n = std::min(std::size_t(std::max<std::int64_t>(size, 0)), _data.size() - _position);
			std::memcpy(destination, _data.data() + _position, n);
			_position += n;
			return std::int64_t(n);
		}
		std::int64_t Write(const void*, std::int64_t) override
		{
			return 0;
		}
		bool Flush() override
		{
			return true;
		}
		bool IsValid() override
		{
			return true;
		}
		std::int64_t GetSize() const override
		{
			return std::int64_t(_data.size());
		}
		std::int64_t SetSize(std::int64_t) override
		{
			return -1;
		}

		std::size_t reads = 0;

	private:
		std::vector<std::uint8_t> _data;
		std::size_t _position = 0;
	};

	/** The same bytes in a vector. */
	inline std::vector<std::uint8_t> bytesOf(const std::string& text)
	{
		return std::vector<std::uint8_t>(text.begin(), text.end());
	}

	/**
		A picture of `width` × `height` pixels of `channels` bytes with runs, gradients, repeated
		colours and (with four channels) changes of alpha; `seed` varies it.
	*/
	inline std::vector<std::uint8_t> testImage(std::int32_t width, std::int32_t height, std::int32_t channels, std::uint32_t seed = 1)
	{
		std::vector<std::uint8_t> pixels(std::size_t(width) * std::size_t(height) * std::size_t(channels));
		std::uint32_t state = seed * 2654435761u + 12345u;
		auto random = [&state]() {
			state ^= state << 13;
			state ^= state >> 17;
			state ^= state << 5;
			return state;
		};
		for (std::int32_t y = 0; y < height; y++) {
			for (std::int32_t x = 0; x < width; x++) {
				std::uint8_t* px = &pixels[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * std::size_t(channels)];
				const std::int32_t band = (y / 3) % 5;
				std::uint8_t value[4];
				switch (band) {
					case 0: // one colour over the whole row: runs, longer than 62 in wide images
						value[0] = std::uint8_t(y * 7), value[1] = 40, value[2] = 90, value[3] = 255;
						break;
					case 1: // slow gradient: small differences
						value[0] = std::uint8_t(x), value[1] = std::uint8_t(x + y), value[2] = std::uint8_t(x / 2), value[3] = 255;
						break;
					case 2: // a handful of colours: index hits
						value[0] = std::uint8_t((x % 4) * 60), value[1] = std::uint8_t((x % 3) * 80), value[2] = 17, value[3] = std::uint8_t(x % 5 == 0 ? 128 : 255);
						break;
					case 3: // larger differences along green
						value[0] = std::uint8_t(x * 13), value[1] = std::uint8_t(x * 11), value[2] = std::uint8_t(x * 9), value[3] = 255;
						break;
					default: { // noise, with alpha changes
						const std::uint32_t r = random();
						value[0] = std::uint8_t(r), value[1] = std::uint8_t(r >> 8), value[2] = std::uint8_t(r >> 16);
						value[3] = std::uint8_t((r >> 24) < 64 ? (r >> 24) : 255);
						break;
					}
				}
				for (std::int32_t c = 0; c < channels; c++) {
					px[c] = value[c];
				}
			}
		}
		return pixels;
	}
}
