// Reads arbitrary bytes as a cinematic of the game's own format: the header, then the frame records
// taken from the ring buffer (filled without its thread, so that every run is the same) and decoded,
// as the player does, without textures or sound. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the reader or the decoder. Seeds: the native video fixture writer's files.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/CinematicsVideo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
	constexpr std::int32_t MaxFrames = 4096;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	using namespace Zelk2::Formats;
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	VideoHeader header;
	if (!ReadVideoHeader(stream, std::int64_t(size), "fuzz", header) || header.Format != VideoFormat::Native) {
		return 0;
	}
	if (header.Width <= 0 || header.Height <= 0 || std::int64_t(header.Width) * header.Height > MaxVideoPixels || header.FrameCount < 1) {
		__builtin_trap();
	}
	static RingBuffer ring;
	if (!ring.Reset(&stream, header.BodyOffset) || !ring.Prime()) {
		return 0;
	}
	std::vector<std::uint8_t> frame(std::size_t(header.Width) * std::size_t(header.Height));
	std::uint8_t palette[VideoPaletteSize];
	bool paletteChanged = false;
	std::unique_ptr<std::uint8_t[]> scratch;
	std::uint32_t scratchCapacity = 0;
	for (std::int32_t n = 0; n < header.FrameCount && n < MaxFrames; n++) {
		RingBuffer::Record record;
		if (!ring.TakeRecord(scratch, scratchCapacity, record)) {
			break;
		}
		if (record.Data == nullptr || record.Size == 0 || record.Size > MaxNativeRecordSize) {
			__builtin_trap();
		}
		const bool decoded = DecodeNativeFrame(record.Data, record.Size, frame.data(), header.Width, header.Height, palette, paletteChanged);
		ring.ReleaseRecord(record);
		if (!decoded) {
			break;
		}
	}
	// The ring keeps its memory for the next input, as the player keeps it for the next video.
	static_cast<void>(ring.Reset(nullptr, 0));
	return 0;
}
