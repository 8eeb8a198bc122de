#include "Zelk2/Compatibility/ZT2Level.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/Compatibility/ZT2Block.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Zelk2::Compatibility
{
	namespace
	{
		/** A text header in front of the header block; nothing in it is needed. */
		constexpr std::int32_t TextHeaderSize = 180;
		constexpr std::int32_t HeaderBlockSize = 82;
		/** "LEVL" */
		constexpr std::uint32_t LevelMagic = 0x4C56454C;
		/** "MLLE": an extension stream follows the four blocks. */
		constexpr std::uint32_t MlleMagic = 0x454C4C4D;
		/** Legacy files of this version and later have a tile range of 4096 tiles. */
		constexpr std::uint16_t FirstVersionWith4096Tiles = 515;
		constexpr std::int32_t NameFieldSize = 32;
		constexpr std::int32_t HelpTextFieldSize = 512;
		/** Legacy events of these numbers set flags that the conversion needs before it walks the events. */
		constexpr std::uint8_t EventPitFloor = 1;
		constexpr std::uint8_t EventPitType1 = 255;
		constexpr std::uint8_t Event244 = 244;
		constexpr std::uint8_t Event230 = 230;

		/** Zero-initialised objects, or null when they cannot be allocated. */
		template<class T>
		std::unique_ptr<T[]> allocateZeroed(std::int64_t count)
		{
			return std::unique_ptr<T[]>(new (std::nothrow) T[std::size_t(count)]());
		}

		/** Objects the caller writes in full before anyone reads them, or null when they cannot be allocated. */
		template<class T>
		std::unique_ptr<T[]> allocateForWriting(std::int64_t count)
		{
			static_assert(std::is_trivially_default_constructible_v<T>);
			return std::unique_ptr<T[]>(new (std::nothrow) T[std::size_t(count)]);
		}

		String lowercaseFileNameWithoutExtension(StringView path)
		{
			return Haxel::Containers::StringUtils::lowercase(FileSystem::GetFileNameWithoutExtension(path));
		}
	}

	ZT2Level::ZT2Level()
		: _lightingStart(0), _version(1), _animatedTileCount(0), _isHidden(false), _verticalSplitscreen(false),
		  _isMultiplayerLevel(false), _hasPit(false), _isPitType1(false), _hasEvent244(false), _hasEvent230Flag(false),
		  _darknessColor(0), _weatherType(0), _weatherIntensity(0), _waterLevel(32767), _levelPalette{}, _hasPalette(false)
	{
		_layers.resize(LegacyLayerCount);
	}

	ZT2Level::~ZT2Level() = default;

	bool ZT2Level::Open(StringView path, bool strict)
	{
		std::unique_ptr<Stream> stream = OpenLegacyFile(path);
		if (stream == nullptr) {
			return false;
		}

		stream->Seek(TextHeaderSize, SeekOrigin::Current);
		_levelFileName = lowercaseFileNameWithoutExtension(path);

		ZT2Block header(stream, HeaderBlockSize, 0);
		LegacyFileRefusal refusal(path);
		const std::uint32_t magic = header.ReadUInt32();
		HX_ASSERT(!header.IsExhausted() && magic == LevelMagic, false, "Invalid magic string");

		header.Skip(3);
		_isHidden = header.ReadBool();
		_displayName = header.ReadString(NameFieldSize, true);
		// A header too short for the version reads 0: the older format.
		_version = (header.ReadUInt16() < FirstVersionWith4096Tiles ? 1 : 2);
		_darknessColor = 0;
		_weatherType = 0;
		_weatherIntensity = 0;
		_waterLevel = 32767;

		const std::uint32_t fileSize = header.ReadUInt32();
		HX_ASSERT(!strict || std::int64_t(fileSize) == stream->GetSize(), false, "Unexpected file size");
		refusal.Dismiss();
		header.ReadUInt32();
		std::int32_t lengths[8];
		for (std::int32_t& length : lengths) {
			length = header.ReadInt32();
		}

		// Each block is released once it has been read into the level, so that no more than one
		// unpacked block of up to 64 MiB is held beside the layout's dictionary.
		{
			ZT2Block metadata(stream, lengths[0], lengths[1]);
			LoadMetadata(metadata);
			LoadLayerMetadata(metadata);
			LoadAnimatedTiles(metadata);
		}
		{
			ZT2Block events(stream, lengths[2], lengths[3]);
			if (!LoadEvents(events)) {
				return false;
			}
		}
		{
			ZT2Block dictionary(stream, lengths[4], lengths[5]);
			ZT2Block layout(stream, lengths[6], lengths[7]);
			if (!LoadLayers(dictionary, layout)) {
				return false;
			}
		}

		// Anything else after the blocks is not an extension stream and is ignored.
		if (stream->ReadValue<std::uint32_t>() == MlleMagic) {
			const std::uint32_t version = stream->ReadValue<std::uint32_t>();
			const std::uint32_t packedLength = stream->ReadValue<std::uint32_t>();
			const std::uint32_t unpackedLength = stream->ReadValue<std::uint32_t>();
			ZT2Block mlle(stream, std::int32_t(packedLength), std::int32_t(unpackedLength));
			LoadMlleData(mlle, version, path, strict);
		}
		return true;
	}

	void ZT2Level::LoadMetadata(ZT2Block& block)
	{
		block.Skip(9);
		block.ReadUInt8();	// Minimum light: not used.
		_lightingStart = block.ReadUInt8();

		const std::int32_t maxTiles = GetMaxSupportedTiles();
		std::int32_t animatedTileCount = block.ReadUInt16();
		if (animatedTileCount > maxTiles) {
			LOGW("Level \"{}\" declares {} animated tiles, more than the {} tiles it can have", _levelFileName, animatedTileCount, maxTiles);
			animatedTileCount = maxTiles;
		}
		_animatedTileCount = std::uint16_t(animatedTileCount);

		_verticalSplitscreen = block.ReadBool();
		_isMultiplayerLevel = block.ReadBool();
		block.Skip(4);
		block.ReadString(NameFieldSize, true);	// The level name once more.
		_tilesetName = block.ReadString(NameFieldSize, true);
		_thirdLevel = block.ReadString(NameFieldSize, true);
		_nextLevel = block.ReadString(NameFieldSize, true);
		_secretLevel = block.ReadString(NameFieldSize, true);
		_musicName = block.ReadString(NameFieldSize, true);
		for (String& text : _helpStrings) {
			text = block.ReadString(HelpTextFieldSize, true);
		}
	}

	void ZT2Level::LoadLayerMetadata(ZT2Block& block)
	{
		if (_layers.size() < std::size_t(LegacyLayerCount)) {
			_layers.resize(LegacyLayerCount);
		}

		// Each field is stored for the eight layers before the next field.
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Flags = block.ReadUInt32();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Type = block.ReadUInt8();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Used = block.ReadBool();
			_layers[i].Visible = true;
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Width = block.ReadInt32();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Stride = block.ReadInt32();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Height = block.ReadInt32();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].Depth = block.ReadInt32();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].DetailLevel = block.ReadUInt8();
		}
		float LayerSection::* const speeds[] = {&LayerSection::OffsetX, &LayerSection::OffsetY, &LayerSection::SpeedX,
			&LayerSection::SpeedY, &LayerSection::AutoSpeedX, &LayerSection::AutoSpeedY};
		for (float LayerSection::* field : speeds) {
			for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
				_layers[i].*field = block.ReadFixed16();
			}
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			_layers[i].TextureMode = block.ReadUInt8();
		}
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			block.ReadBytes(_layers[i].TextureParams, 3);
		}

		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			LayerSection& layer = _layers[i];
			layer.SpeedModelX = 0;
			layer.SpeedModelY = 0;
			layer.SpriteMode = 0;
			layer.SpriteParam = 0;
			// Tiles of an earlier Open() would not match the new sizes.
			layer.Tiles.reset();

			if (layer.Stride < 0 || layer.Height < 0 || layer.Width < 0 || layer.Stride < layer.Width) {
				LOGW("Layer {} of level \"{}\" has inconsistent size {}x{} (stride {})", i, _levelFileName, layer.Width, layer.Height, layer.Stride);
				layer.Height = std::max(layer.Height, 0);
				layer.Stride = std::max(layer.Stride, 0);
				layer.Width = std::max(std::min(layer.Width, layer.Stride), 0);
			}
		}
	}

	void ZT2Level::LoadAnimatedTiles(ZT2Block& block)
	{
		const std::int32_t maxTiles = GetMaxSupportedTiles();

		// The tile table comes first; an exhausted block leaves it zero.
		block.Skip(2);
		_tiles = allocateZeroed<TileSection>(maxTiles);
		if (_tiles == nullptr) {
			LOGE("Cannot allocate the tile table of level \"{}\"", _levelFileName);
			_animatedTileCount = 0;
			_animatedTiles.reset();
			return;
		}
		for (std::int32_t i = 0; i < maxTiles; i++) {
			const std::uint32_t word = block.ReadUInt32();
			TileSection& tile = _tiles[i];
			tile.EventId = std::uint8_t(word);
			tile.Difficulty = std::uint8_t((word >> 14) & 0x03);
			tile.Illuminate = std::uint8_t((word >> 13) & 0x01);
			tile.Params = ((word >> 8) & 0x0F) | ((word >> 16) << 4);
		}
		block.Skip(maxTiles);	// One byte per tile that is not used.
		for (std::int32_t i = 0; i < maxTiles; i++) {
			_tiles[i].TileType = block.ReadUInt8();
		}
		block.Skip(maxTiles);

		_animatedTiles = allocateZeroed<AnimatedTileSection>(_animatedTileCount);
		if (_animatedTiles == nullptr) {
			LOGE("Cannot allocate the animated tiles of level \"{}\"", _levelFileName);
			_animatedTileCount = 0;
			return;
		}
		for (std::int32_t i = 0; i < _animatedTileCount; i++) {
			AnimatedTileSection& tile = _animatedTiles[i];
			tile.Delay = block.ReadUInt16();
			tile.DelayJitter = block.ReadUInt16();
			tile.PingPongDelay = block.ReadUInt16();
			tile.PingPong = block.ReadBool();
			tile.Speed = block.ReadUInt8();
			std::int32_t frameCount = block.ReadUInt8();
			if (frameCount > MaxAnimatedTileFrames) {
				LOGW("Animated tile {} of level \"{}\" declares {} frames, more than the {} the format stores", i, _levelFileName, frameCount, MaxAnimatedTileFrames);
				frameCount = MaxAnimatedTileFrames;
			}
			tile.FrameCount = std::uint8_t(frameCount);
			// All frames are stored, however many are used.
			for (std::uint16_t& frame : tile.Frames) {
				frame = block.ReadUInt16();
			}
		}
	}

	bool ZT2Level::LoadEvents(ZT2Block& block)
	{
		_events.reset();
		_hasPit = false;
		_isPitType1 = false;
		_hasEvent244 = false;
		_hasEvent230Flag = false;

		// 64 bits: a forged width times height must not wrap around to a size that fits the block.
		const std::int64_t width = _layers[SpriteLayer].Width;
		const std::int64_t height = _layers[SpriteLayer].Height;
		if (width <= 0 || height <= 0) {
			return true;
		}
		const std::int64_t count = width * height;
		if (std::int64_t(block.GetLength()) / 4 < count) {
			LOGE("Event map of level \"{}\" ({}x{}) does not fit its block of {} bytes", _levelFileName, width, height, block.GetLength());
			return false;
		}

		// Every record is written in full below, so the array is not cleared first.
		_events = allocateForWriting<TileEventSection>(count);
		if (_events == nullptr) {
			LOGE("Cannot allocate the event map of level \"{}\" ({}x{})", _levelFileName, width, height);
			return false;
		}
		for (std::int64_t i = 0; i < count; i++) {
			const std::uint32_t word = block.ReadUInt32();
			TileEventSection& event = _events[i];
			event = TileEventSection{};
			event.EventId = std::uint8_t(word);
			event.Difficulty = std::uint8_t((word >> 8) & 0x03);
			event.Illuminate = std::uint8_t((word >> 10) & 0x01);
			event.Params = word >> 12;
			if (event.EventId == Event244) {
				_hasEvent244 = true;
			} else if (event.EventId == Event230 && (event.Params & (1u << 16)) != 0) {
				_hasEvent230Flag = true;
			}
		}

		// The bottom-right tile tells whether falling off the level's bottom kills.
		const std::uint8_t last = _events[count - 1].EventId;
		_hasPit = (last != EventPitFloor);
		_isPitType1 = (last == EventPitType1);
		return true;
	}

	bool ZT2Level::LoadLayers(ZT2Block& dictionaryBlock, ZT2Block& layoutBlock)
	{
		// Dictionary words of four tile references each.
		const std::int32_t wordCount = dictionaryBlock.GetLength() / 8;
		std::unique_ptr<std::uint16_t[]> dictionary;
		if (wordCount > 0) {
			dictionary = allocateZeroed<std::uint16_t>(std::int64_t(wordCount) * 4);
			if (dictionary == nullptr) {
				LOGE("Cannot allocate the tile dictionary of level \"{}\"", _levelFileName);
				return false;
			}
			dictionaryBlock.ReadBytes(dictionary.get(), wordCount * 8);
		}

		// 64 bits: stride + 3 and the product must not wrap for forged sizes. Checking against the
		// layout block bounds every allocation below by its length.
		std::int64_t needed = 0;
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			const LayerSection& layer = _layers[i];
			if (layer.Used) {
				needed += std::int64_t(layer.Height) * ((std::int64_t(layer.Stride) + 3) / 4);
			}
		}
		const std::int64_t available = layoutBlock.GetLength() / 2;
		if (available < needed) {
			LOGE("Layers of level \"{}\" need {} layout entries, but its block holds only {}", _levelFileName, needed, available);
			return false;
		}

		std::int64_t missing = 0;
		for (std::int32_t i = 0; i < LegacyLayerCount; i++) {
			LayerSection& layer = _layers[i];
			if (!layer.Used || layer.Stride <= 0 || layer.Height <= 0) {
				continue;
			}
			const std::int32_t stride = layer.Stride;
			const std::int32_t width = layer.Width;
			// Every tile is written below (the empty ones as 0), so the array is not cleared first.
			std::unique_ptr<std::uint16_t[]> tiles = allocateForWriting<std::uint16_t>(std::int64_t(stride) * layer.Height);
			if (tiles == nullptr) {
				LOGE("Cannot allocate layer {} of level \"{}\" ({}x{})", i, _levelFileName, stride, layer.Height);
				return false;
			}
			static constexpr std::uint16_t EmptyWord[4] = {};
			for (std::int32_t y = 0; y < layer.Height; y++) {
				std::uint16_t* row = tiles.get() + std::int64_t(y) * stride;
				for (std::int32_t x = 0; x < stride; x += 4) {
					const std::uint16_t index = layoutBlock.ReadUInt16();
					const std::uint16_t* word = EmptyWord;
					if (index < wordCount) {
						word = dictionary.get() + std::int32_t(index) * 4;
					} else {
						missing++;
					}
					if (x + 4 <= width) {
						std::memcpy(row + x, word, 4 * sizeof(std::uint16_t));
					} else {
						// Columns at or beyond the width are empty; the row ends at the stride.
						for (std::int32_t k = 0; k < 4 && x + k < stride; k++) {
							row[x + k] = (x + k < width ? word[k] : 0);
						}
					}
				}
			}
			layer.Tiles = std::move(tiles);
		}

		if (missing > 0) {
			LOGW("Level \"{}\" references {} dictionary entries past the {} it has, these tiles were left empty", _levelFileName, missing, wordCount);
		}
		return true;
	}

	void ZT2Level::WalkLevelChain(const LevelPathMap& levelPaths, StringView startPath, LevelNameSet& reached)
	{
		SmallVector<String, 16> pending;
		pending.push_back(lowercaseFileNameWithoutExtension(startPath));
		while (!pending.empty()) {
			const String name = std::move(pending.back());
			pending.pop_back();
			if (name.empty() || name[0] == ':' || reached.contains(name)) {
				continue;
			}
			const auto found = levelPaths.find(name);
			if (found == levelPaths.end()) {
				continue;
			}
			reached.tryEmplace(name, true);

			ZT2Level level;
			if (level.Open(found->second, false)) {
				for (const String* next : {&level._nextLevel, &level._secretLevel, &level._thirdLevel}) {
					if (!next->empty()) {
						pending.push_back(lowercaseFileNameWithoutExtension(*next));
					}
				}
			}
		}
	}
}
