#pragma once

#include "Shared/IO/Stream.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		The 12-byte header of the game's picture files (sprite sheets, menu pictures, tile sets): a
		10-byte signature (EF BB BF E2 98 84 EF B8 8F 20 in file order), the format version and a
		flags byte whose bits belong to the file kind.
	*/
	struct ResourceFileHeader
	{
		static constexpr std::uint64_t Signature = 0xB8EF8498E2BFBBEF;
		static constexpr std::uint16_t SignatureTail = 0x208F;
		static constexpr std::uint8_t Version = 2;
		static constexpr std::int32_t Size = 12;

		/** Sprite sheet flags. */
		static constexpr std::uint8_t TrueColor = 0x01;
		static constexpr std::uint8_t PaletteIndices = 0x02;
		static constexpr std::uint8_t PackedFrames = 0x04;
		static constexpr std::uint8_t SpriteSheet = 0x80;
		/** The flags of a tile set. */
		static constexpr std::uint8_t TileSet = 0x60;

		static void Write(Haxel::IO::Stream& output, std::uint8_t flags)
		{
			output.WriteValue<std::uint64_t>(Signature);
			output.WriteValue<std::uint16_t>(SignatureTail);
			output.WriteValue<std::uint8_t>(Version);
			output.WriteValue<std::uint8_t>(flags);
		}
	};
}
