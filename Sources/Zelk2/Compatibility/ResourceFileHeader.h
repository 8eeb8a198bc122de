#pragma once

#include "Shared/IO/Stream.h"
#include "Zelk2/Resources/ImageFile.h"

#include <cstdint>

namespace Zelk2::Compatibility
{
	/**
		Writes the 12-byte lead of the game's picture files (sprite sheets, menu pictures, tile sets)
		that Resources::ResourceFileHeader reads: its signature, the current version and a flags byte
		whose bits belong to the file kind.
	*/
	struct ResourceFileHeader
	{
		/** Sprite sheet flags. */
		static constexpr std::uint8_t TrueColor = 0x01;
		static constexpr std::uint8_t PaletteIndices = 0x02;
		static constexpr std::uint8_t PackedFrames = 0x04;
		static constexpr std::uint8_t SpriteSheet = 0x80;
		/** The flags of a tile set. */
		static constexpr std::uint8_t TileSet = 0x60;

		static_assert(TrueColor == Resources::AuraFlags::TrueColor && PackedFrames == Resources::AuraFlags::FrameTable &&
			SpriteSheet == Resources::AuraFlags::Required, "the sheet flags the reader tests");

		static void Write(Haxel::IO::Stream& output, std::uint8_t flags)
		{
			using Lead = Resources::ResourceFileHeader;
			output.WriteValue<std::uint64_t>(Lead::Signature);
			output.WriteValue<std::uint16_t>(Lead::SignatureEnd);
			output.WriteValue<std::uint8_t>(Lead::CurrentVersion);
			output.WriteValue<std::uint8_t>(flags);
		}
	};
}
