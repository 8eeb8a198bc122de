#pragma once

// The records of the game's level file (".qzl", content type Level, version 1), shared by its
// writer (the converter) and its reader (level loading, the tile map, the event map and the
// custom-level menu). The file is an 11-byte content header, the u16 level flags and the i32
// length of a raw deflate body, all little-endian; the body holds, in this order: the level
// properties, the palettes, the extra tile sets, the tile image and mask overrides, the level
// texts, the animated tiles, the layers with their tiles, one event per tile of the sprite layer,
// and the events placed off the grid. A chunk list may follow inside the body (LevelPreview.h): a
// var-int count, then per chunk a 4-byte tag, a var-int length and that many bytes.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Zelk2/EventType.h"

#include <cstdint>

namespace Zelk2::Formats
{
	/** The only version of the body layout. */
	inline constexpr std::uint16_t LevelFileVersion = 1;
	/** Header, level flags and body length. */
	inline constexpr std::int32_t LevelFilePrefixSize = 17;
	/** No embedded tile set is larger. */
	inline constexpr std::uint32_t MaxEmbeddedTileSetSize = 0x20000000;
	/** The 32 x 32 bytes of a tile image or mask override. */
	inline constexpr std::int32_t TileOverrideSize = 1024;
	/** A tile cell: u8 tile flags, u16 tile index. */
	inline constexpr std::int32_t TileCellSize = 3;
	/** Tile cells are written and delivered in chunks of at most this many. */
	inline constexpr std::int32_t TileCellChunk = 512;
	/** Where the water level property says that there is no water. */
	inline constexpr std::uint16_t NoWaterLevel = 32767;

	/** Bits of the level flags word. */
	namespace LevelFlags
	{
		/** With bit 0 set, bit 1 tells what lies below the map's bottom row; otherwise that is a pit of the third kind. */
		inline constexpr std::uint16_t HasPit = 0x001;
		inline constexpr std::uint16_t PitType1 = 0x002;
		/** The palette block starts with the level's own palette. */
		inline constexpr std::uint16_t HasPalette = 0x004;
		/** Listed by the custom-level menu only when cheats unlock it. */
		inline constexpr std::uint16_t Hidden = 0x008;
		inline constexpr std::uint16_t Multiplayer = 0x010;
		/** Written by the converter, read by nothing yet: a multiplayer level with a lap-counting warp. */
		inline constexpr std::uint16_t HasLapWarp = 0x020;
		/** Written by the converter: a multiplayer level with a capture-the-flag base. */
		inline constexpr std::uint16_t HasCtfBase = 0x040;
		inline constexpr std::uint16_t VerticalSplitscreen = 0x080;
		/** Written by the converter: the event map holds a multiplayer start. */
		inline constexpr std::uint16_t HasMultiplayerStart = 0x100;
	}

	/** Bits of an event record's flags byte. */
	namespace EventFlags
	{
		/** No parameters follow: all sixteen are zero. */
		inline constexpr std::uint8_t NoParameters = 0x01;
		/** The tile is a generator: its flags and delay follow. */
		inline constexpr std::uint8_t Generator = 0x02;
		inline constexpr std::uint8_t Illuminate = 0x04;
		inline constexpr std::uint8_t Easy = 0x10;
		inline constexpr std::uint8_t Normal = 0x20;
		inline constexpr std::uint8_t Hard = 0x40;
		/** Only when the load options enable multiplayer-only events. */
		inline constexpr std::uint8_t MultiplayerOnly = 0x80;
	}

	/** The raw prefix of a level file, before the compressed body. */
	struct LevelFileHeader
	{
		std::uint16_t LevelFlags = 0;
		std::uint16_t Version = 0;
		/** Bytes of the body; 0 or more in a file that is accepted. */
		std::int32_t CompressedSize = 0;
	};

	/** The first section of the body. Level names are "episode/level" or a bare level name. */
	struct LevelProperties
	{
		Haxel::Containers::String DisplayName;
		/** Written empty, not interpreted. */
		Haxel::Containers::String SecondaryText;
		Haxel::Containers::String NextLevel;
		/** Follows an exit of the secret kind. */
		Haxel::Containers::String SecretLevel;
		/** The third level a legacy level names. */
		Haxel::Containers::String BonusLevel;
		/** The main tile set, without extension. */
		Haxel::Containers::String TileSetName;
		Haxel::Containers::String MusicPath;
		/** Bytes red, green, blue, alpha; the alpha holds the ambient light level. */
		std::uint32_t AmbientColor = 0;
		std::uint8_t WeatherType = 0;
		std::uint8_t WeatherIntensity = 0;
		/** Pixels; NoWaterLevel when the level has no water. */
		std::uint16_t WaterLevel = NoWaterLevel;
		/** The first tile that the main tile set marks with tile type 4, or 0. */
		std::uint16_t SpecialTileIndex = 0;
	};

	/** A named palette a level carries besides its own. */
	struct PaletteRecord
	{
		Haxel::Containers::String Name;
		/** Bytes red, green, blue, alpha. */
		std::uint32_t Colors[256];
	};

	/** A tile set a level takes tiles from after its main tile set. */
	struct TileSetRecord
	{
		/** Bit 0 a remapping follows, bit 1 it is a single byte, bit 2 the tile set is embedded. */
		std::uint8_t Flags = 0;
		Haxel::Containers::String Name;
		/** The first tile taken, inside this tile set. */
		std::uint16_t Offset = 0;
		std::uint16_t Count = 0;
		/** 256 bytes with flags 1, the first byte alone with flags 3. */
		std::uint8_t Remapping[256] = {};
		/** A whole tile set file, with flag bit 2. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> Embedded;
	};

	namespace TileSetRecordFlags
	{
		inline constexpr std::uint8_t HasRemapping = 0x01;
		inline constexpr std::uint8_t SingleByteRemapping = 0x02;
		inline constexpr std::uint8_t Embedded = 0x04;
	}

	/** A replaced tile image (palette indices) or tile mask (non-zero: solid), row by row. */
	struct TileOverride
	{
		std::uint16_t TileIndex = 0;
		std::uint8_t Data[TileOverrideSize];
	};

	struct AnimatedTileFrame
	{
		std::uint8_t Flags = 0;
		std::uint16_t TileIndex = 0;
	};

	struct AnimatedTileDefinition
	{
		/** Frame time x 16, in frames of 1/60 s. */
		std::uint16_t FrameDuration = 0;
		std::uint16_t Delay = 0;
		std::uint16_t DelayJitter = 0;
		std::uint8_t PingPong = 0;
		std::uint16_t ReverseDelay = 0;
		/** At most 255. */
		Haxel::Containers::SmallVector<AnimatedTileFrame, 0> Frames;
	};

	/** The layer type of the sprite layer, in which actors live. */
	inline constexpr std::uint8_t SpriteLayerType = 2;

	/** A layer's description; its Width x Height tile cells follow it in the file. */
	struct LayerDescription
	{
		std::uint8_t Type = 0;
		/** Bit 0 repeat horizontally, bit 1 repeat vertically, bit 2 inherent offset, bit 3 visible. */
		std::uint16_t Flags = 0;
		std::int32_t Width = 0;
		std::int32_t Height = 0;
		/** Low nibble horizontal, high nibble vertical. */
		std::uint8_t SpeedModels = 0;
		/** Offset X and Y, speed X and Y, automatic speed X and Y. */
		float Values[6] = {0.0f, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f};
		std::uint16_t Depth = 50;
		std::uint8_t Mode = 0;
		/** Red, green, blue, alpha. */
		std::uint8_t Color[4] = {255, 255, 255, 255};
	};

	/** One event of the event layer or off the grid. */
	struct EventRecord
	{
		EventType Type = EventType::Empty;
		std::uint8_t Flags = 0;
		std::uint8_t GeneratorFlags = 0;
		std::uint8_t GeneratorDelay = 0;
		std::uint8_t Params[EventParameterSize] = {};
	};

	/** An event at a pixel position. */
	struct OffGridEvent
	{
		std::uint32_t X = 0;
		std::uint32_t Y = 0;
		EventRecord Event;
	};
}
