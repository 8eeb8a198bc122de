// The extension stream that a later level editor appends to legacy levels: weather, darkness,
// water, palettes, extra tile sets, more than eight layers (kept in data files beside the level),
// per-layer settings, tile overrides and events at free positions. Each feature is present from a
// stream version on; nothing here makes a level fail.

#include "Zelk2/Compatibility/ZT2Level.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/Compatibility/ZT2Block.h"
#include "Zelk2/ContentNames.h"

#include <algorithm>
#include <cmath>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;

namespace Zelk2::Compatibility
{
	namespace
	{
		// Stream versions that added fields.
		constexpr std::uint32_t VersionWithLayers = 258;
		constexpr std::uint32_t VersionWithOverrides = 259;
		constexpr std::uint32_t VersionWithWeapons = 261;
		constexpr std::uint32_t VersionWithPalettesAndEvents = 262;

		constexpr std::uint32_t MinLayerCount = 8;
		constexpr std::uint32_t MaxLayerCount = 1024;
		constexpr std::int32_t PaletteSize = 768;
		constexpr std::int32_t OverrideSize = 1024;
		constexpr std::int32_t WeaponCount = 9;

		/** A length of the stream: 7-bit groups, most significant first, bit 7 set on every byte but the last. */
		std::int32_t readLength(ZT2Block& block)
		{
			// Unsigned, so that a forged run of groups wraps instead of overflowing; an exhausted block
			// reads 0 and ends the loop.
			std::uint32_t value = 0;
			std::uint8_t byte;
			do {
				byte = block.ReadUInt8();
				value = (value << 7) | (byte & 0x7F);
			} while ((byte & 0x80) != 0);
			return std::int32_t(value);
		}

		/** A negative length reads as 0 and a length beyond the block as what is left. */
		std::int32_t fitLength(const ZT2Block& block, std::int32_t length)
		{
			return std::clamp(length, 0, block.GetRemaining());
		}

		/** Truncated toward zero; values beyond 16 bits are held at its ends, a value that is no number means no water. */
		std::int16_t toWaterLevel(float value)
		{
			if (std::isnan(value)) {
				return 32767;
			}
			const float truncated = std::trunc(value);
			return std::int16_t(std::clamp(truncated, -32768.0f, 32767.0f));
		}

		/** The depth of a layer from its place in the stream's layer list, relative to the sprite layer's place. */
		std::int32_t depthOf(std::int32_t position, std::int32_t spriteLayerPosition)
		{
			const std::int32_t d = (position - spriteLayerPosition) * 100;
			if (d < -200) {
				return -((200 - d) / 20) - 200;
			}
			if (d > 300) {
				return (d - 300) / 20 + 300;
			}
			return d;
		}

		/** The path without the extension of its file name (directory names may hold dots too). */
		StringView withoutExtension(StringView path)
		{
			for (std::size_t i = path.size(); i > 0; i--) {
				const char c = path[i - 1];
				if (FileSystem::IsSeparator(c)) {
					break;
				}
				if (c == '.') {
					return path.prefix(i - 1);
				}
			}
			return path;
		}
	}

	void ZT2Level::LoadMlleData(ZT2Block& block, std::uint32_t version, StringView path, bool strict)
	{
		if (version > MaxMlleVersion) {
			LOGW("MLLE stream version 0x{:x} in level \"{}\" is not supported", version, _levelFileName);
			return;
		}

		const bool weatherOn = block.ReadBool();
		const bool outdoorsOnly = block.ReadBool();
		const std::uint8_t weatherIntensity = block.ReadUInt8();
		const std::uint8_t weatherKind = block.ReadUInt8();
		if (weatherOn) {
			_weatherIntensity = weatherIntensity;
			// Kind 255 (none) becomes 0, which has no outdoor variant.
			_weatherType = std::uint8_t(weatherKind + 1);
			if (outdoorsOnly && weatherKind != 255) {
				_weatherType |= 0x80;
			}
		}
		block.Skip(2);
		block.Skip(4);
		const std::uint32_t darkness = block.ReadUInt32();
		_darknessColor = ((darkness & 0xFF) << 16) | (darkness & 0xFF00) | ((darkness >> 16) & 0xFF);
		block.Skip(10);
		_waterLevel = toWaterLevel(block.ReadFloat());
		block.Skip(8);

		_hasPalette = block.ReadBool();
		if (_hasPalette) {
			block.ReadBytes(_levelPalette, PaletteSize);
		}
		if (version >= VersionWithPalettesAndEvents) {
			if (_hasPalette) {
				block.Skip(1);
			}
			const std::int32_t paletteCount = block.ReadUInt8();
			for (std::int32_t i = 0; i < paletteCount; i++) {
				const std::int32_t nameLength = fitLength(block, readLength(block));
				String name(Haxel::Containers::Uninitialized, std::size_t(nameLength));
				block.ReadBytes(name.data(), nameLength);
				ExtraPalette& palette = _extraPalettes.emplace_back();
				if (IsPlainFileName(name, "palette")) {
					palette.Name = std::move(name);
				}
				block.ReadBytes(palette.Data, PaletteSize);
			}
		}

		const std::int32_t skippedEntries = (version >= VersionWithWeapons ? 20 : 11);
		for (std::int32_t i = 0; i < skippedEntries; i++) {
			if (block.ReadUInt8() != 0) {
				block.Skip(256);
			}
		}

		const std::int32_t tilesetCount = block.ReadUInt8();
		for (std::int32_t i = 0; i < tilesetCount; i++) {
			const StringView name = block.ReadString(readLength(block), false);
			ExtraTilesetSection& tileset = _extraTilesets.emplace_back();
			if (IsPlainFileName(name, "tile set")) {
				tileset.Name = name;
			}
			tileset.FirstTile = block.ReadInt16();
			tileset.TileCount = block.ReadInt16();
			tileset.RemapKind = block.ReadUInt8();
			if (tileset.RemapKind == 1) {
				block.ReadBytes(tileset.Remap, sizeof(tileset.Remap));
			} else if (tileset.RemapKind == 3) {
				tileset.Remap[0] = block.ReadUInt8();
			}
		}

		if (version >= VersionWithLayers) {
			const std::uint32_t layerCount = block.ReadUInt32();
			if (layerCount < MinLayerCount || layerCount > MaxLayerCount) {
				LOGW("Level \"{}\" declares {} layers in its MLLE stream, ignoring the rest of the stream", _levelFileName, layerCount);
				return;
			}
			if (layerCount > MinLayerCount) {
				LoadMlleDataFiles(path, layerCount, strict);
			}
			if (!LoadMlleLayers(block, version, layerCount)) {
				return;
			}
		}

		if (version >= VersionWithOverrides) {
			for (SmallVector<TileOverride, 0>* overrides : {&_tileImageOverrides, &_tileMaskOverrides}) {
				const std::int32_t count = block.ReadInt16();
				for (std::int32_t i = 0; i < count && !block.IsExhausted(); i++) {
					TileOverride& tile = overrides->emplace_back();
					tile.TileIndex = block.ReadUInt16();
					block.ReadBytes(tile.Data, OverrideSize);
				}
			}
		}

		if (version >= VersionWithWeapons) {
			// Custom weapons have no counterpart in the game; their entries are only stepped over.
			if (version >= VersionWithPalettesAndEvents) {
				block.Skip(2);
			}
			for (std::int32_t j = 0; j < WeaponCount; j++) {
				const bool custom = block.ReadBool();
				block.Skip(4);
				block.Skip(5);
				if (j >= 6) {
					block.Skip(1);
				}
				if (custom) {
					block.Skip(fitLength(block, readLength(block)));
					block.Skip(block.ReadInt32());
				} else if (j == 7) {
					block.Skip(1);
				}
			}
		}

		if (version >= VersionWithPalettesAndEvents) {
			// Read to the count even past the end (zeros): the count is at most 32767.
			const std::int32_t count = block.ReadInt16();
			for (std::int32_t i = 0; i < count; i++) {
				const std::uint32_t x = block.ReadUInt16();
				const std::uint32_t y = block.ReadUInt16();
				const std::uint32_t word = block.ReadUInt32();
				OffGridEventSection& event = _offGridEvents.emplace_back();
				event.Position = x | (y << 16);
				event.EventId = std::uint8_t(word);
				event.Difficulty = std::uint8_t((word >> 8) & 0x03);
				event.Illuminate = std::uint8_t((word >> 10) & 0x01);
				event.Params = word >> 12;
			}
		}
	}

	void ZT2Level::LoadMlleDataFiles(StringView path, std::uint32_t layerCount, bool strict)
	{
		// Data file names are built from the level's own path, never read from the stream.
		const StringView base = withoutExtension(path);
		for (std::uint32_t k = 1; MinLayerCount * k < layerCount; k++) {
			const std::size_t missing = std::min<std::size_t>(LegacyLayerCount, layerCount - std::min<std::size_t>(layerCount, _layers.size()));
			const String name = Haxel::format("{}-MLLE-Data-{}.qzl", base, k);
			String found = FileSystem::FindPathCaseInsensitive(name);

			ZT2Level data;
			if (data.Open(found.empty() ? StringView(name) : StringView(found), strict)) {
				for (std::size_t i = 0; i < missing; i++) {
					_layers.push_back(std::move(data._layers[i]));
				}
			} else {
				for (std::size_t i = 0; i < missing; i++) {
					_layers.emplace_back();
				}
			}
		}
	}

	bool ZT2Level::LoadMlleLayers(ZT2Block& block, std::uint32_t version, std::uint32_t layerCount)
	{
		// Each layer's place in the list (0 for a layer the list does not name) gives its depth.
		SmallVector<std::int32_t, 32> positions(_layers.size(), 0);
		std::int32_t nextExtraLayer = LegacyLayerCount;
		for (std::uint32_t j = 0; j < layerCount; j++) {
			const std::int8_t indexByte = std::int8_t(block.ReadUInt8());
			const std::int32_t index = (indexByte < 0 ? nextExtraLayer++ : indexByte);
			if (index >= std::int32_t(_layers.size())) {
				LOGW("Level \"{}\" references layer {} of {} in its MLLE stream, ignoring the rest of the stream", _levelFileName, index, _layers.size());
				return false;
			}
			positions[index] = std::int32_t(j);

			// The name is skipped; when it runs past the end the block is exhausted and the hidden
			// flag reads 0, so the layer stays visible.
			block.Skip(readLength(block));
			LayerSection& layer = _layers[index];
			layer.Visible = (block.ReadUInt8() == 0);
			layer.SpriteMode = block.ReadUInt8();
			layer.SpriteParam = block.ReadUInt8();
			block.Skip(8);
			if (version >= VersionWithPalettesAndEvents) {
				layer.SpeedModelX = block.ReadUInt8();
				layer.SpeedModelY = block.ReadUInt8();
				block.Skip(26);
				if ((block.ReadUInt8() & 0x80) != 0) {
					block.Skip(65536);
				}
			}
		}

		const std::int32_t spriteLayerPosition = positions[SpriteLayer];
		for (std::size_t i = 0; i < _layers.size(); i++) {
			_layers[i].Depth = depthOf(positions[i], spriteLayerPosition);
		}
		return true;
	}

	bool ZT2Level::IsPlainName(StringView name) noexcept
	{
		// One component of a content name: a separator would reach into another folder, and "." would
		// name the folder itself.
		return name != "." && !name.contains('/') && !name.contains('\\') && IsSafeContentName(name);
	}

	bool ZT2Level::IsPlainFileName(StringView name, const char* what)
	{
		// The conversion opens these names beside the level: anything but one plain component could
		// reach outside the legacy folder.
		const bool plain = IsPlainName(name);
		if (!plain) {
			LOGW("Level \"{}\" names the {} \"{}\" in its MLLE stream, which is not a plain file name; the name is left empty", _levelFileName, what, name);
		}
		return plain;
	}
}
