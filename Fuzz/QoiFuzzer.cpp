// Decodes arbitrary bytes as the game's QOI chunks. The input starts with three bytes: the channel
// count (1 to 4, from the low two bits) and the pixel count (the low 12 bits of a little-endian
// 16-bit value: up to 4095 pixels, which keeps the search quick); the chunks follow. Besides crashes and sanitizer reports, the decoders must agree: memory and stream give
// the same pixels and the same verdict on whether the data ended early, decoding in two strips gives
// those of one call, the memory decoder stays inside its range (and, when the data did not end early,
// stops at or before its end), and what the encoder writes of the pixels decodes back to them, whole.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Resources/QoiCodec.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

using Zelk2::Resources::QoiDecoder;
using Zelk2::Resources::QoiEncoder;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 3) {
		return 0;
	}
	const std::int32_t channels = 1 + (data[0] & 3);
	const std::int32_t pixelCount = (data[1] | data[2] << 8) & 0x0FFF;
	const std::uint8_t* chunks = data + 3;
	const std::uint8_t* end = data + size;
	const std::size_t outputSize = std::size_t(pixelCount) * std::size_t(channels);

	std::vector<std::uint8_t> fromMemory(outputSize + 1, 0xA5);
	bool truncated;
	{
		QoiDecoder decoder;
		const std::uint8_t* cursor = chunks;
		decoder.Decode(cursor, end, fromMemory.data(), pixelCount, channels);
		if (cursor < chunks || cursor > end || fromMemory[outputSize] != 0xA5) {
			std::abort();
		}
		truncated = decoder.IsTruncated();
		// A decoder that ran out has taken every byte there was.
		if (truncated && cursor != end) {
			std::abort();
		}
	}

	std::vector<std::uint8_t> fromStream(outputSize + 1, 0xA5);
	{
		Haxel::IO::MemoryStream stream(static_cast<const void*>(chunks), std::int64_t(end - chunks));
		QoiDecoder decoder;
		decoder.Decode(stream, fromStream.data(), pixelCount, channels);
		if (decoder.IsTruncated() != truncated) {
			std::abort();
		}
	}
	if (fromMemory != fromStream) {
		std::abort();
	}

	// Two strips, split where the first chunk byte says.
	std::vector<std::uint8_t> inStrips(outputSize + 1, 0xA5);
	{
		const std::int32_t split = (pixelCount == 0 || chunks == end ? 0 : std::int32_t(chunks[0]) % (pixelCount + 1));
		QoiDecoder decoder;
		const std::uint8_t* cursor = chunks;
		decoder.Decode(cursor, end, inStrips.data(), split, channels);
		decoder.Decode(cursor, end, inStrips.data() + std::size_t(split) * std::size_t(channels), pixelCount - split, channels);
		if (decoder.IsTruncated() != truncated) {
			std::abort();
		}
	}
	if (inStrips != fromMemory) {
		std::abort();
	}

	// Whatever was decoded is an image: encoding and decoding it again changes nothing.
	Haxel::IO::MemoryStream encoded(std::int64_t(outputSize) + 16);
	QoiEncoder::Encode(encoded, fromMemory.data(), pixelCount, 1, channels);
	std::vector<std::uint8_t> again(outputSize + 1, 0xA5);
	{
		QoiDecoder decoder;
		const std::uint8_t* begin = static_cast<const std::uint8_t*>(encoded.GetBuffer());
		const std::uint8_t* cursor = begin;
		decoder.Decode(cursor, begin + encoded.GetSize(), again.data(), pixelCount, channels);
		if (cursor != begin + encoded.GetSize() || (pixelCount > 0 && decoder.IsTruncated())) {
			std::abort();
		}
	}
	if (again != fromMemory) {
		std::abort();
	}
	return 0;
}
