// Reads arbitrary bytes as a legacy cinematic ("CineFeed"): the header, the block list, and the
// frames decoded from the four inflated sub-streams, as the player does, without textures or sound.
// Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the reader or the
// decoder. Seeds: the legacy video fixture writer's files.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/CinematicsVideo.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace
{
	/** More frames than the inputs of a run can hold operations for. */
	constexpr std::int32_t MaxFrames = 4096;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	using namespace Zelk2::Formats;
	std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(data, std::int64_t(size));
	VideoHeader header;
	if (!ReadVideoHeader(*stream, std::int64_t(size), "fuzz", header) || header.Format != VideoFormat::Legacy) {
		return 0;
	}
	if (header.Width <= 0 || header.Height <= 0 || std::int64_t(header.Width) * header.Height > MaxVideoPixels) {
		__builtin_trap();
	}
	LegacyVideoStreams streams;
	if (!streams.Open(std::move(stream), std::int64_t(size), header.BodyOffset, "fuzz")) {
		return 0;
	}
	std::vector<std::uint8_t> current(std::size_t(header.Width) * std::size_t(header.Height));
	std::vector<std::uint8_t> previous(current.size());
	std::uint8_t palette[VideoPaletteSize];
	bool paletteChanged = false;
	for (std::int32_t frame = 0; frame < header.FrameCount && frame < MaxFrames; frame++) {
		std::swap(current, previous);
		if (!DecodeLegacyFrame(streams, frame, current.data(), previous.data(), header.Width, header.Height, palette, paletteChanged)) {
			break;
		}
	}
	return 0;
}
