#include "Zelk2/Compatibility/QoiChunks.h"

#include <cstring>

namespace Zelk2::Compatibility
{
	namespace
	{
		constexpr std::uint8_t OpIndex = 0x00;
		constexpr std::uint8_t OpDiff = 0x40;
		constexpr std::uint8_t OpLuma = 0x80;
		constexpr std::uint8_t OpRun = 0xC0;
		constexpr std::uint8_t OpRgb = 0xFE;
		constexpr std::uint8_t OpRgba = 0xFF;
		constexpr std::int32_t MaxRun = 62;

		struct Rgba
		{
			std::uint8_t r, g, b, a;

			bool operator==(const Rgba&) const = default;
		};

		std::uint32_t slotOf(const Rgba& p) noexcept
		{
			return (p.r * 3u + p.g * 5u + p.b * 7u + p.a * 11u) % 64u;
		}

		/**
			Chunks go through a small buffer: a stream write per chunk would dominate the encoding of
			large atlases.
		*/
		class ChunkBuffer
		{
		public:
			explicit ChunkBuffer(Haxel::IO::Stream& output) noexcept
				: _output(output), _used(0)
			{
			}
			~ChunkBuffer()
			{
				Flush();
			}

			void Put(const std::uint8_t* bytes, std::int32_t count) noexcept
			{
				if (_used + count > std::int32_t(sizeof(_bytes))) {
					Flush();
				}
				std::memcpy(_bytes + _used, bytes, std::size_t(count));
				_used += count;
			}
			void Put(std::uint8_t byte) noexcept
			{
				Put(&byte, 1);
			}
			void Flush() noexcept
			{
				if (_used > 0) {
					_output.Write(_bytes, _used);
					_used = 0;
				}
			}

		private:
			Haxel::IO::Stream& _output;
			std::int32_t _used;
			std::uint8_t _bytes[8192];
		};
	}

	void WriteQoiChunks(Haxel::IO::Stream& output, const std::uint8_t* pixels, std::uint32_t width, std::uint32_t height, std::int32_t channels)
	{
		const std::uint64_t count = std::uint64_t(width) * height;
		if (count == 0 || pixels == nullptr || channels < 1 || channels > 4) {
			return;
		}

		ChunkBuffer buffer(output);
		Rgba index[64] = {};
		Rgba previous = {0, 0, 0, 255};
		std::int32_t run = 0;
		const std::int32_t rgbBytes = (channels < 3 ? channels : 3);
		for (std::uint64_t i = 0; i < count; i++) {
			const std::uint8_t* p = pixels + i * std::uint64_t(channels);
			const Rgba pixel = {p[0], std::uint8_t(channels > 1 ? p[1] : 0), std::uint8_t(channels > 2 ? p[2] : 0),
				std::uint8_t(channels > 3 ? p[3] : 255)};

			if (pixel == previous) {
				run++;
				if (run == MaxRun || i + 1 == count) {
					buffer.Put(std::uint8_t(OpRun | (run - 1)));
					run = 0;
				}
				continue;
			}
			if (run > 0) {
				buffer.Put(std::uint8_t(OpRun | (run - 1)));
				run = 0;
			}

			const std::uint32_t slot = slotOf(pixel);
			if (index[slot] == pixel) {
				buffer.Put(std::uint8_t(OpIndex | slot));
			} else {
				index[slot] = pixel;
				if (pixel.a == previous.a) {
					const std::int8_t dr = std::int8_t(pixel.r - previous.r);
					const std::int8_t dg = std::int8_t(pixel.g - previous.g);
					const std::int8_t db = std::int8_t(pixel.b - previous.b);
					const std::int8_t drg = std::int8_t(dr - dg);
					const std::int8_t dbg = std::int8_t(db - dg);
					if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
						buffer.Put(std::uint8_t(OpDiff | ((dr + 2) << 4) | ((dg + 2) << 2) | (db + 2)));
					} else if (dg >= -32 && dg <= 31 && drg >= -8 && drg <= 7 && dbg >= -8 && dbg <= 7) {
						const std::uint8_t luma[2] = {std::uint8_t(OpLuma | (dg + 32)), std::uint8_t(((drg + 8) << 4) | (dbg + 8))};
						buffer.Put(luma, 2);
					} else {
						const std::uint8_t rgb[4] = {OpRgb, pixel.r, pixel.g, pixel.b};
						buffer.Put(rgb, 1 + rgbBytes);
					}
				} else {
					const std::uint8_t rgba[5] = {OpRgba, pixel.r, pixel.g, pixel.b, pixel.a};
					buffer.Put(rgba, 5);
				}
			}
			previous = pixel;
		}
	}

	void WriteQoiRgbaChunks(Haxel::IO::Stream& output, const std::uint32_t* pixels, std::uint32_t width, std::uint32_t height)
	{
		WriteQoiChunks(output, reinterpret_cast<const std::uint8_t*>(pixels), width, height, 4);
	}
}
