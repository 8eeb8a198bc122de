/*
 * Decodes the lead, header and optional frame table of a sprite sheet from a stream, strictly in
 * file order. The sheet reader takes the shared lead first, then the fixed fields, then either
 * explicit sheet sizes or sizes computed from the grid. Each stage is checked before the next
 * relies on it, and the first failure ends the read with its error, leaving the header possibly
 * half filled.
 */
#include "Zelk2/Resources/ImageFile.h"

#include "Shared/IO/Stream.h"

#include <cstring>

namespace Zelk2::Resources
{
	namespace
	{
		constexpr std::int32_t SheetHeaderSize = 27;
		constexpr std::int32_t SheetSizeFieldsSize = 4;

		std::uint16_t readUint16(const std::uint8_t* p) noexcept
		{
			return std::uint16_t(p[0] | p[1] << 8);
		}

		std::uint32_t readUint32(const std::uint8_t* p) noexcept
		{
			// Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 as a
			// signed int would not fit.
			return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
		}

		bool readExactly(Haxel::IO::Stream& stream, void* destination, std::int64_t size)
		{
			return stream.ReadFully(destination, size) == size;
		}
	}

	bool ResourceFileHeader::Read(Haxel::IO::Stream& stream, ResourceFileHeader& header)
	{
		std::uint8_t lead[Size];
		if (!readExactly(stream, lead, Size)) {
			return false;
		}
		std::uint64_t signature;
		// Copied rather than cast, as the byte buffer has no 8-byte alignment; the comparison
		// relies on a little-endian machine.
		std::memcpy(&signature, lead, sizeof(signature));
		if (signature != Signature || readUint16(lead + 8) != SignatureEnd) {
			return false;
		}
		header.Version = lead[10];
		header.Flags = lead[11];
		return header.Version == CurrentVersion;
	}

	SpriteSheetError ReadSpriteSheetHeader(Haxel::IO::Stream& stream, SpriteSheetHeader& header, Haxel::Containers::SmallVector<FrameEntry, 0>& frames)
	{
		// Emptied first, so that no early return leaves the entries of an earlier sheet behind.
		frames.clear();
		ResourceFileHeader lead;
		if (!ResourceFileHeader::Read(stream, lead) || (lead.Flags & AuraFlags::Required) == 0) {
			return SpriteSheetError::InvalidSignature;
		}
		std::uint8_t fields[SheetHeaderSize];
		if (!readExactly(stream, fields, SheetHeaderSize)) {
			return SpriteSheetError::InvalidSignature;
		}
		header.Flags = lead.Flags;
		header.Channels = fields[0];
		header.FrameWidth = readUint32(fields + 1);
		header.FrameHeight = readUint32(fields + 5);
		header.FrameColumns = fields[9];
		header.FrameRows = fields[10];
		header.FrameCount = readUint16(fields + 11);
		header.Duration = readUint16(fields + 13);
		for (std::int32_t i = 0; i < 2; i++) {
			// Three pairs of 16-bit values follow one another from offset 15, so the second
			// gunspot value ends exactly at byte 27, the header's size.
			header.Hotspot[i] = readUint16(fields + 15 + i * 2);
			header.Coldspot[i] = readUint16(fields + 19 + i * 2);
			header.Gunspot[i] = readUint16(fields + 23 + i * 2);
		}

		if (header.Channels != 1 && header.Channels != 2 && header.Channels != 4) {
			return SpriteSheetError::UnsupportedChannels;
		}
		if ((header.Flags & AuraFlags::TrueColor) != 0 && header.Channels != 4) {
			return SpriteSheetError::UnsupportedChannels;
		}

		std::uint64_t width, height;
		if ((header.Flags & AuraFlags::FrameTable) != 0) {
			std::uint8_t size[SheetSizeFieldsSize];
			if (!readExactly(stream, size, SheetSizeFieldsSize)) {
				return SpriteSheetError::InvalidSignature;
			}
			width = readUint16(size);
			height = readUint16(size + 2);
		} else {
			// Frame sizes are 32-bit and the grid up to 255 × 255: the products need 64 bits.
			width = std::uint64_t(header.FrameWidth) * header.FrameColumns;
			height = std::uint64_t(header.FrameHeight) * header.FrameRows;
		}
		// Each side is tested before the product: grid sides can reach about 2^40, whose product
		// would wrap in 64 bits, while two sides of at most 2^26 cannot.
		if (width == 0 || height == 0 || width > SpriteSheetHeader::MaxPixels || height > SpriteSheetHeader::MaxPixels
			|| width * height > SpriteSheetHeader::MaxPixels) {
			return SpriteSheetError::UnsupportedSize;
		}
		header.SheetWidth = std::int32_t(width);
		header.SheetHeight = std::int32_t(height);

		// A table flag with a count of 0 leaves `frames` empty, yet the sheet size still comes
		// from the explicit fields.
		if ((header.Flags & AuraFlags::FrameTable) != 0 && header.FrameCount > 0) {
			frames.resize(header.FrameCount);
			if (!readExactly(stream, frames.data(), std::int64_t(header.FrameCount) * std::int64_t(sizeof(FrameEntry)))) {
				frames.clear();
				return SpriteSheetError::InvalidFrameTable;
			}
			for (FrameEntry& frame : frames) {
				// The entries were read as bytes; the fields are little-endian as the machine's.
				if (std::uint32_t(frame.X) + frame.Width > width || std::uint32_t(frame.Y) + frame.Height > height) {
					frames.clear();
					return SpriteSheetError::InvalidFrameTable;
				}
			}
		}
		return SpriteSheetError::None;
	}
}
