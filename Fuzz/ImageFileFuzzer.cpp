// Reads arbitrary bytes as a sprite sheet (".aura"): the lead, the sheet header and frame table,
// then the pixels through the resolver's image reader. Besides crashes, sanitizer reports and runaway
// allocations: an accepted header has a sheet of bounded size whose frames all lie inside it, and
// the pixels and the verdict read from memory equal those read from the stream.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/ImageFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

using namespace Zelk2::Resources;

namespace
{
	/** Larger sheets are only checked up to their header: decoding them would slow the search down. */
	constexpr std::uint64_t MaxDecodedPixels = std::uint64_t(1) << 16;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(static_cast<const void*>(data), std::int64_t(size));
	SpriteSheetHeader header;
	Haxel::Containers::SmallVector<FrameEntry, 0> frames;
	if (ReadSpriteSheetHeader(*stream, header, frames) != SpriteSheetError::None) {
		return 0;
	}
	const std::uint64_t pixelCount = std::uint64_t(header.SheetWidth) * std::uint64_t(header.SheetHeight);
	if (header.SheetWidth < 1 || header.SheetHeight < 1 || pixelCount > SpriteSheetHeader::MaxPixels) {
		std::abort();
	}
	for (const FrameEntry& frame : frames) {
		if (std::int64_t(frame.X) + frame.Width > header.SheetWidth || std::int64_t(frame.Y) + frame.Height > header.SheetHeight) {
			std::abort();
		}
	}
	if (pixelCount > MaxDecodedPixels) {
		return 0;
	}

	const std::int64_t pixelsStart = stream->GetPosition();
	const std::size_t bytes = std::size_t(pixelCount) * header.Channels;
	const bool isLz4 = (header.Flags & AuraFlags::Lz4) != 0;
	std::vector<std::uint8_t> fromMemory(bytes);
	const bool readFromMemory = Zelk2::ContentResolver::ReadImageFromFile(stream, fromMemory.data(), header.SheetWidth, header.SheetHeight,
		header.Channels, true, isLz4);
	stream->Seek(pixelsStart, Haxel::IO::SeekOrigin::Begin);
	std::vector<std::uint8_t> fromStream(bytes);
	const bool readFromStream = Zelk2::ContentResolver::ReadImageFromFile(stream, fromStream.data(), header.SheetWidth, header.SheetHeight,
		header.Channels, false, isLz4);
	// Both refuse LZ4 content and content that ends early alike.
	if (readFromMemory != readFromStream || (readFromMemory && isLz4) || fromMemory != fromStream) {
		std::abort();
	}
	return 0;
}
