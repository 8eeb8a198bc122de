#pragma once

#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/Compatibility/ConversionProgress.h"
#include "Zelk2/EventType.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Formats
{
	class LevelWriter;
}

namespace Zelk2::Compatibility
{
	class EventConverter;
	class ZT2Block;

	/**
		One legacy level file (".qzl") read into memory so that it can be converted into the game's own
		level file. The conversion driver creates one per legacy level, calls Open() and, on success,
		the conversion; the event converter may add to the level while it is converted. The extension
		stream that may follow the four blocks of the file is read by LoadMlleData().

		Open() fails only for an unreadable file, a bad magic, a wrong stored size in strict mode, and
		an event map or layout larger than its block. Every other defect is repaired and logged, or read
		as zeros through the block's bounds. Messages name the level by `_levelFileName`.

		The data members are read directly by the conversion; only Open() and LoadMlleData() write
		them (the conversion adds to `_nextLevelTextIndexes` and `_eventMusicNames` and fills the
		converted fields of the event records). Used by one thread at a time.
	*/
	class ZT2Level
	{
	public:
		/** Layers of every legacy level; the extension stream may add more. */
		static constexpr std::int32_t LegacyLayerCount = 8;
		/** The layer that holds the events and the players. */
		static constexpr std::int32_t SpriteLayer = 3;
		/** Number of frames an animated tile stores. */
		static constexpr std::int32_t MaxAnimatedTileFrames = 64;
		/** Extension streams of later versions are not read. */
		static constexpr std::uint32_t MaxMlleVersion = 0x107;

		/** One tile layer. */
		struct LayerSection
		{
			/** Bits 0-2 repeat X, repeat Y, inherent offset; bit 3 textured background; bit 4 used with bit 3. */
			std::uint32_t Flags;
			std::uint8_t Type;
			bool Used;
			bool Visible;
			std::uint8_t DetailLevel;
			std::int32_t Width;
			/** Tiles stored per row; at least Width after loading. */
			std::int32_t Stride;
			std::int32_t Height;
			std::int32_t Depth;
			float OffsetX;
			float OffsetY;
			float SpeedX;
			float SpeedY;
			float AutoSpeedX;
			float AutoSpeedY;
			std::int32_t SpeedModelX;
			std::int32_t SpeedModelY;
			std::uint8_t TextureMode;
			std::uint8_t TextureParams[3];
			std::uint8_t SpriteMode;
			std::uint8_t SpriteParam;
			/** Stride x Height tile references, row by row; null for layers without tiles. */
			std::unique_ptr<std::uint16_t[]> Tiles;
		};

		/** One tile of the tile range. Only the tile type is used by the conversion. */
		struct TileSection
		{
			std::uint8_t EventId;
			std::uint8_t Difficulty;
			std::uint8_t Illuminate;
			/** 20 bits: bits 8-11 of the tile word, followed by bits 16-31. */
			std::uint32_t Params;
			/** 1 translucent, 3 invisible, 4 marks the tile recorded in the level properties. */
			std::uint8_t TileType;
		};

		struct AnimatedTileSection
		{
			std::uint16_t Delay;
			std::uint16_t DelayJitter;
			std::uint16_t PingPongDelay;
			bool PingPong;
			std::uint8_t Speed;
			/** At most MaxAnimatedTileFrames. */
			std::uint8_t FrameCount;
			std::uint16_t Frames[MaxAnimatedTileFrames];
		};

		/** The event of one sprite-layer tile. */
		struct TileEventSection
		{
			std::uint8_t EventId;
			std::uint8_t GeneratorFlags;
			std::uint8_t Difficulty;
			std::uint8_t Illuminate;
			/** The 20 parameter bits of the legacy event word. */
			std::uint32_t Params;
			std::int32_t GeneratorDelay;
			/** Filled by the conversion. */
			Zelk2::EventType ConvertedType;
			std::uint8_t ConvertedParams[EventParameterSize];
		};

		struct ExtraPalette
		{
			Haxel::Containers::String Name;
			std::uint8_t Data[768];
		};

		struct ExtraTilesetSection
		{
			Haxel::Containers::String Name;
			std::int16_t FirstTile;
			std::int16_t TileCount;
			/** 0 none, 1 a 256-byte remap table, 2 none, 3 a single remap byte (in Remap[0]). */
			std::uint8_t RemapKind;
			std::uint8_t Remap[256];
		};

		struct TileOverride
		{
			std::uint16_t TileIndex;
			std::uint8_t Data[1024];
		};

		/** An event placed at a free pixel position by the extension stream. */
		struct OffGridEventSection
		{
			/** x in the low 16 bits, y in the high 16 bits. */
			std::uint32_t Position;
			std::uint8_t EventId;
			std::uint8_t GeneratorFlags;
			std::uint8_t Difficulty;
			std::uint8_t Illuminate;
			std::uint32_t Params;
			std::int32_t GeneratorDelay;
			Zelk2::EventType ConvertedType;
			std::uint8_t ConvertedParams[EventParameterSize];
		};

		/** Where a converted level goes: its episode folder (empty for none) and its file name there. */
		struct LevelToken
		{
			Haxel::Containers::String Episode;
			Haxel::Containers::String Level;
		};

		/** Maps a legacy level name (lower case, without extension) to its token. */
		using LevelTokenConversion = Haxel::Containers::Function<LevelToken(Haxel::Containers::BasicStringView<const char>)>;

		/** Level name -> level file path, both as the conversion driver indexed them. */
		using LevelPathMap = Vorn::HashMap<Haxel::Containers::String, Haxel::Containers::String>;
		/** A set of level names (the value is not used). */
		using LevelNameSet = Vorn::HashMap<Haxel::Containers::String, bool>;

		/** An empty level with its eight legacy layers unused. */
		ZT2Level();
		~ZT2Level();

		ZT2Level(const ZT2Level&) = delete;
		ZT2Level& operator=(const ZT2Level&) = delete;

		/**
			Reads the level at `path`; true when it can be converted. With `strict`, a file whose stored
			size differs from its real size is refused. Does not clear what an earlier call left; the
			arrays it reads replace earlier ones.
		*/
		bool Open(Haxel::Containers::StringView path, bool strict);

		/**
			Reads the extension stream of version `version` that followed the four blocks of the level at
			`path`. Never fails: problems are logged and the rest of the stream is ignored. Extra layers
			kept in data files beside the level are opened with `strict`.
		*/
		void LoadMlleData(ZT2Block& block, std::uint32_t version, Haxel::Containers::StringView path, bool strict);

		/**
			Writes the level read by Open() as a game level file at `outputPath`, converting every
			event with `converter` and every level name through `levelTokenConversion` (names stay as
			they are when it is empty). The file is written beside its place under a temporary name
			and renamed when complete, so that an interrupted conversion never leaves a partial level.
			False, after the reason was logged, when the level cannot be written (more than 255 layers,
			an unwritable output): no file is left then.

			The level changes on the way: its name fields, help texts and extra tile set names are
			lower-cased, names that are not plain file names are emptied (so that nothing is looked up
			outside the legacy folder), the converted events are stored in the event records, and the
			converter appends to `_nextLevelTextIndexes` and `_eventMusicNames`.

			`progress` carries the owner's stop request, asked between the steps and every 65536 events or
			every row of a layer: a level of millions of records does not hold a program that is ending.
			Stopped, the conversion leaves no file and returns false with an Info line.
		*/
		[[nodiscard]] bool Convert(Haxel::Containers::StringView outputPath, EventConverter& converter, LevelTokenConversion&& levelTokenConversion,
			const ConversionProgress& progress = ConversionProgress());

		/**
			Adds to `reached` every level reachable from the level at `startPath` through the next,
			secret and third level names, opening the files that `levelPaths` names. Names are file
			names without extension, in lower case; names beginning with ':' and names missing from
			`levelPaths` end the walk there.
		*/
		static void WalkLevelChain(const LevelPathMap& levelPaths, Haxel::Containers::StringView startPath, LevelNameSet& reached);

		/**
			Whether a name the legacy data gives may be joined to a folder: one plain path component,
			neither "." nor "..", without a separator or a zero byte (which would end it early). The
			empty name passes.
		*/
		static bool IsPlainName(Haxel::Containers::StringView name) noexcept;

		/** Number of tiles of the tile range: 1024 for version 1, 4096 for version 2. */
		std::int32_t GetMaxSupportedTiles() const noexcept
		{
			return (_version == 1 ? 1024 : 4096);
		}

		/** File name without extension, in lower case; every message names the level by it. */
		Haxel::Containers::String _levelFileName;
		Haxel::Containers::String _displayName;
		Haxel::Containers::String _tilesetName;
		Haxel::Containers::SmallVector<ExtraPalette, 0> _extraPalettes;
		Haxel::Containers::SmallVector<ExtraTilesetSection, 0> _extraTilesets;
		Haxel::Containers::String _musicName;
		Haxel::Containers::String _nextLevel;
		Haxel::Containers::String _thirdLevel;
		Haxel::Containers::String _secretLevel;
		std::uint8_t _lightingStart;
		/** 1 (tile range of 1024 tiles) or 2 (4096 tiles). */
		std::uint16_t _version;
		std::uint16_t _animatedTileCount;
		bool _isHidden;
		bool _verticalSplitscreen;
		bool _isMultiplayerLevel;
		bool _hasPit;
		bool _isPitType1;
		bool _hasEvent244;
		bool _hasEvent230Flag;
		/** 0x00BBGGRR. */
		std::uint32_t _darknessColor;
		std::uint8_t _weatherType;
		std::uint8_t _weatherIntensity;
		/** 32767: no water. */
		std::int16_t _waterLevel;
		Haxel::Containers::String _helpStrings[16];
		std::uint8_t _levelPalette[768];
		bool _hasPalette;
		/** The eight legacy layers, then the extra layers of the extension stream. */
		Haxel::Containers::SmallVector<LayerSection, LegacyLayerCount> _layers;
		/** GetMaxSupportedTiles() entries. */
		std::unique_ptr<TileSection[]> _tiles;
		/** `_animatedTileCount` entries. */
		std::unique_ptr<AnimatedTileSection[]> _animatedTiles;
		Haxel::Containers::SmallVector<TileOverride, 0> _tileImageOverrides;
		Haxel::Containers::SmallVector<TileOverride, 0> _tileMaskOverrides;
		/** Sprite-layer width x height records, row by row; null when the sprite layer is empty. */
		std::unique_ptr<TileEventSection[]> _events;
		/** Numbers of the help texts that converted level-exit events name. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> _nextLevelTextIndexes;
		/** Music files that converted events use. */
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> _eventMusicNames;
		Haxel::Containers::SmallVector<OffGridEventSection, 0> _offGridEvents;

	private:
		// The steps of Open(), in this order; the first three read the metadata block.
		void LoadMetadata(ZT2Block& block);
		void LoadLayerMetadata(ZT2Block& block);
		void LoadAnimatedTiles(ZT2Block& block);
		bool LoadEvents(ZT2Block& block);
		bool LoadLayers(ZT2Block& dictionaryBlock, ZT2Block& layoutBlock);

		/** The layers the extension stream keeps in "<level>-MLLE-Data-<n>.qzl" files, appended until there are `layerCount`. */
		void LoadMlleDataFiles(Haxel::Containers::StringView path, std::uint32_t layerCount, bool strict);
		/** False (after the warning) when the stream names a layer that does not exist; the caller then stops reading. */
		bool LoadMlleLayers(ZT2Block& block, std::uint32_t version, std::uint32_t layerCount);
		/** The sprite layer's size, which the event grid takes, and whether the level has event records for it. */
		struct EventGrid
		{
			std::int32_t Width;
			std::int32_t Height;
			std::int64_t Count;
			bool HasEvents;
		};

		/** Convert() with its progress in place. */
		bool WriteConverted(Haxel::Containers::StringView outputPath, EventConverter& converter, LevelTokenConversion& levelTokenConversion);
		// The steps of Convert(), in this order.
		/** Marks the layers without a size as not written; the number of layers written. */
		std::size_t MarkWrittenLayers();
		EventGrid GetEventGrid() const;
		/** Stores the converted type and parameters in every event record; whether a multiplayer start is among them. */
		bool ConvertEvents(EventConverter& converter, const EventGrid& grid);
		template<class Event>
		void ConvertEvent(Event& event, EventConverter& converter);
		/** The water level and light that a level implies when every start position stands above the same water. */
		void DetectStartWaterLevel(const EventGrid& grid);
		std::uint16_t GetLevelFlags(bool hasMultiplayerStart) const;
		void WriteProperties(Formats::LevelWriter& writer, LevelTokenConversion& levelTokenConversion);
		void WritePalettes(Formats::LevelWriter& writer) const;
		void WriteExtraTilesets(Formats::LevelWriter& writer);
		void WriteTileOverrides(Formats::LevelWriter& writer) const;
		void WriteTexts(Formats::LevelWriter& writer, LevelTokenConversion& levelTokenConversion);
		void WriteAnimatedTiles(Formats::LevelWriter& writer) const;
		void WriteLayers(Formats::LevelWriter& writer, std::size_t usedLayers) const;
		/** The layer's type, flags and size and, for every layer but the sprite layer, its speeds, depth and draw mode. */
		void WriteLayerDescription(Formats::LevelWriter& writer, const LayerSection& layer, std::size_t index) const;
		void WriteLayerCells(Formats::LevelWriter& writer, const LayerSection& layer) const;
		void WriteEvents(Formats::LevelWriter& writer, const EventGrid& grid) const;

		/** The level's texts as the game's rich text, or as level tokens for the texts that exit events name. */
		void ConvertLevelTexts(LevelTokenConversion& levelTokenConversion, Haxel::Containers::String (&texts)[16]);
		/** A level, tile set or music name of the legacy file, lower case: empty when it is not one plain path component. */
		bool CheckPlainName(Haxel::Containers::String& name, const char* what);

		/** The stream names a file to load beside the level: accepted only as one plain path component. */
		bool IsPlainFileName(Haxel::Containers::StringView name, const char* what);
		/** Whether the conversion under way was asked to stop; loops ask it every StopCheckStride records. */
		bool IsStopRequested() const noexcept
		{
			return _conversion != nullptr && _conversion->IsStopRequested();
		}
		static constexpr std::int64_t StopCheckStride = 65536;

		/** The progress of the Convert() under way (its stop request); null outside it. */
		const ConversionProgress* _conversion = nullptr;
	};
}
