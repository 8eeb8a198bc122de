#pragma once

// The game's own picture files: the 12-byte lead that sprite sheets (".aura") and tile sets share,
// and the sprite-sheet header with its frame grid, spots and optional frame table. The pixels that
// follow are QOI chunks (QoiCodec.h), read by ContentResolver::ReadImageFromFile().
//
// Every number is little-endian. The sizes a header claims are checked before anything is sized by
// them: a sheet's pixel count is bounded, and every frame of a frame table lies inside the sheet.

#include "Shared/Containers/SmallVector.h"

#include <cstdint>

namespace Haxel::IO
{
	class Stream;
}

namespace Zelk2::Resources
{
	/** The common lead: a ten-byte signature, the version and flags whose meaning the file kind gives. */
	struct ResourceFileHeader
	{
		/** The first eight signature bytes (EF BB BF E2 98 84 EF B8) as one little-endian value. */
		static constexpr std::uint64_t Signature = 0xB8EF8498E2BFBBEFull;
		/** The last two (8F 20). */
		static constexpr std::uint16_t SignatureEnd = 0x208F;
		static constexpr std::uint8_t CurrentVersion = 2;
		static constexpr std::int32_t Size = 12;

		std::uint8_t Version = 0;
		std::uint8_t Flags = 0;

		/**
			Reads the lead at the stream's position. False when it is short, the signature differs or
			the version is not the current one.
		*/
		[[nodiscard]] static bool Read(Haxel::IO::Stream& stream, ResourceFileHeader& header);
	};

	/** The flags of a sprite sheet's lead. */
	namespace AuraFlags
	{
		enum : std::uint8_t
		{
			/** The pixels are final colours (four channels), never recoloured, sampled linearly. */
			TrueColor = 0x01,
			/** No collision mask is made for the sheet. */
			NoMask = 0x02,
			/** An explicit frame table follows the header. */
			FrameTable = 0x04,
			/** The pixels are LZ4-compressed, which this program does not read. */
			Lz4 = 0x08,
			/** Set in every sheet; a file without it is refused. */
			Required = 0x80,
		};
	}

	/** One frame of an explicit frame table: its rectangle in the sheet and the picture's displacement. */
	struct FrameEntry
	{
		std::uint16_t X;
		std::uint16_t Y;
		std::uint16_t Width;
		std::uint16_t Height;
		std::int16_t OffsetX;
		std::int16_t OffsetY;
	};
	static_assert(sizeof(FrameEntry) == 12);

	/** A spot value pair with both halves 0xFFFF is absent. */
	constexpr std::uint16_t AbsentSpot = 0xFFFF;

	/** Everything a sprite sheet says before its pixels. */
	struct SpriteSheetHeader
	{
		/** The largest sheet read: 64 Mi pixels (256 MiB as four-byte pixels). */
		static constexpr std::uint64_t MaxPixels = std::uint64_t(1) << 26;

		std::uint8_t Flags = 0;
		/** 1 (palette index), 2 (palette index, alpha) or 4 (red, green, blue, alpha). */
		std::uint8_t Channels = 0;
		std::uint32_t FrameWidth = 0;
		std::uint32_t FrameHeight = 0;
		std::uint8_t FrameColumns = 0;
		std::uint8_t FrameRows = 0;
		std::uint16_t FrameCount = 0;
		/** The animation's duration × 256. */
		std::uint16_t Duration = 0;
		std::uint16_t Hotspot[2] = {};
		std::uint16_t Coldspot[2] = {};
		std::uint16_t Gunspot[2] = {};
		/** The frame table's sizes, or the grid's (frame size × columns and rows). */
		std::int32_t SheetWidth = 0;
		std::int32_t SheetHeight = 0;
	};

	/** Why a sprite sheet was not read. */
	enum class SpriteSheetError : std::uint32_t
	{
		None = 0,
		/** A short lead or header, a wrong signature or version, or flag 0x80 missing. */
		InvalidSignature,
		/** A channel count other than 1, 2 and 4, or a true-colour sheet without four channels. */
		UnsupportedChannels,
		/** No pixels, or more than MaxPixels. */
		UnsupportedSize,
		/** The frame table is cut short, or a frame lies outside the sheet. */
		InvalidFrameTable,
	};

	/**
		Reads a sprite sheet's lead, header and frame table from the stream's position, leaving it at
		the first pixel byte. `frames` receives the frame table (empty for a plain grid).
	*/
	[[nodiscard]] SpriteSheetError ReadSpriteSheetHeader(Haxel::IO::Stream& stream, SpriteSheetHeader& header,
		Haxel::Containers::SmallVector<FrameEntry, 0>& frames);
}
