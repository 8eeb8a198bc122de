#pragma once

// Writes the extension stream that a later level editor appends to legacy levels, for any stream
// version: each field is written only from the version that introduced it, following the format's
// table. Fields a reader must skip are filled with non-zero bytes, so that a reader that miscounts
// them reads garbage. Trailer() gives the bytes to put after a level's fourth block (the marker
// "MLLE", the version, the packed and unpacked lengths and the zlib-packed stream). Written
// independently of the reader.

#include "BlockWriter.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct MllePalette
	{
		std::string name;
		/** Written instead of name.size() (the name's bytes are still written). */
		std::optional<std::int32_t> nameLength;
		std::array<std::uint8_t, 768> colors{};
	};

	struct MlleTileset
	{
		std::string name;
		std::int16_t firstTile = 0;
		std::int16_t tileCount = 0;
		std::uint8_t remapKind = 0;
		std::array<std::uint8_t, 256> remap{};
	};

	struct MlleLayer
	{
		/** 0-7 a legacy layer; negative: the next extra layer. */
		std::int8_t index = 0;
		std::string name;
		/** Written instead of name.size() (the name's bytes are still written). */
		std::optional<std::int32_t> nameLength;
		std::uint8_t hidden = 0;
		std::uint8_t spriteMode = 0;
		std::uint8_t spriteParam = 0;
		std::uint8_t speedModelX = 0;
		std::uint8_t speedModelY = 0;
		/** Bit 7 of the last byte: 65536 more bytes follow. */
		bool bigExtra = false;
	};

	struct MlleOverride
	{
		std::uint16_t tile = 0;
		std::array<std::uint8_t, 1024> data{};
	};

	struct MlleWeapon
	{
		bool custom = false;
		std::string name;
		/** Written instead of name.size() (the name's bytes are still written). */
		std::optional<std::int32_t> nameLength;
		std::string data;
	};

	struct MlleOffGridEvent
	{
		std::uint16_t x = 0;
		std::uint16_t y = 0;
		std::uint32_t word = 0;
	};

	struct MlleStream
	{
		std::uint32_t version = 0x107;
		std::uint8_t weatherOn = 0;
		std::uint8_t weatherOutdoorsOnly = 0;
		std::uint8_t weatherIntensity = 0;
		std::uint8_t weatherKind = 0;
		/** 0x00RRGGBB */
		std::uint32_t darknessColor = 0;
		float waterLevel = 0;
		bool hasPalette = false;
		std::array<std::uint8_t, 768> palette{};
		std::vector<MllePalette> extraPalettes;
		/** Which of the 11 (20 from version 261) skipped entries carry their 256 bytes. */
		std::uint32_t skippedEntriesWithData = 0x5;
		std::vector<MlleTileset> tilesets;
		/** Written instead of layers.size(). */
		std::optional<std::uint32_t> layerCount;
		std::vector<MlleLayer> layers;
		std::vector<MlleOverride> imageOverrides;
		std::vector<MlleOverride> maskOverrides;
		/** Nine entries are written; missing ones are not custom. */
		std::vector<MlleWeapon> weapons;
		std::vector<MlleOffGridEvent> offGridEvents;
		/** Stops the stream after this many bytes (a short stream). */
		std::optional<std::size_t> cutAt;
	};

	class MlleWriter
	{
	public:
		/** A length in 7-bit groups, most significant first, bit 7 on every byte but the last. */
		static void Length(BlockWriter& w, std::uint32_t value)
		{
			std::uint8_t groups[5];
			std::int32_t count = 0;
			do {
				groups[count++] = std::uint8_t(value & 0x7F);
				value >>= 7;
			} while (value != 0);
			for (std::int32_t i = count - 1; i >= 0; i--) {
				w.U8(std::uint8_t(groups[i] | (i > 0 ? 0x80 : 0)));
			}
		}

		static void Text(BlockWriter& w, const std::string& text)
		{
			Length(w, std::uint32_t(text.size()));
			w.Append(text);
		}

		/** The unpacked stream. */
		static std::string Stream(const MlleStream& s)
		{
			const std::uint32_t v = s.version;
			BlockWriter w;
			w.U8(s.weatherOn).U8(s.weatherOutdoorsOnly).U8(s.weatherIntensity).U8(s.weatherKind);
			w.Fill(2, 0xB1);
			w.Fill(4, 0xB2);
			w.U32(s.darknessColor);
			w.Fill(10, 0xB3);
			w.F32(s.waterLevel);
			w.Fill(8, 0xB4);
			w.U8(s.hasPalette ? 1 : 0);
			if (s.hasPalette) {
				w.Raw(s.palette.data(), s.palette.size());
			}
			if (v >= 262) {
				if (s.hasPalette) {
					w.U8(0xB5);
				}
				w.U8(std::uint8_t(s.extraPalettes.size()));
				for (const MllePalette& palette : s.extraPalettes) {
					Length(w, std::uint32_t(palette.nameLength.value_or(std::int32_t(palette.name.size()))));
					w.Append(palette.name);
					w.Raw(palette.colors.data(), palette.colors.size());
				}
			}
			const std::int32_t entries = (v >= 261 ? 20 : 11);
			for (std::int32_t i = 0; i < entries; i++) {
				if ((s.skippedEntriesWithData >> i) & 1) {
					w.U8(0x01).Fill(256, 0xB6);
				} else {
					w.U8(0);
				}
			}
			w.U8(std::uint8_t(s.tilesets.size()));
			for (const MlleTileset& tileset : s.tilesets) {
				Text(w, tileset.name);
				w.I16(tileset.firstTile).I16(tileset.tileCount).U8(tileset.remapKind);
				if (tileset.remapKind == 1) {
					w.Raw(tileset.remap.data(), 256);
				} else if (tileset.remapKind == 3) {
					w.U8(tileset.remap[0]);
				}
			}
			if (v >= 258) {
				w.U32(s.layerCount.value_or(std::uint32_t(s.layers.size())));
				for (const MlleLayer& layer : s.layers) {
					w.I8(layer.index);
					Length(w, std::uint32_t(layer.nameLength.value_or(std::int32_t(layer.name.size()))));
					w.Append(layer.name);
					w.U8(layer.hidden).U8(layer.spriteMode).U8(layer.spriteParam);
					w.Fill(8, 0xB7);
					if (v >= 262) {
						w.U8(layer.speedModelX).U8(layer.speedModelY);
						w.Fill(26, 0xB8);
						w.U8(layer.bigExtra ? 0x81 : 0x01);
						if (layer.bigExtra) {
							w.Fill(65536, 0xB9);
						}
					}
				}
			}
			if (v >= 259) {
				for (const std::vector<MlleOverride>* overrides : {&s.imageOverrides, &s.maskOverrides}) {
					w.I16(std::int16_t(overrides->size()));
					for (const MlleOverride& tile : *overrides) {
						w.U16(tile.tile);
						w.Raw(tile.data.data(), tile.data.size());
					}
				}
			}
			if (v >= 261) {
				if (v >= 262) {
					w.U16(0xBABA);
				}
				for (std::size_t j = 0; j < 9; j++) {
					const MlleWeapon weapon = (j < s.weapons.size() ? s.weapons[j] : MlleWeapon{});
					w.U8(weapon.custom ? 1 : 0);
					w.U32(0xBBBBBBBB);
					w.Fill(5, 0xBC);
					if (j >= 6) {
						w.U8(0xBD);
					}
					if (weapon.custom) {
						Length(w, std::uint32_t(weapon.nameLength.value_or(std::int32_t(weapon.name.size()))));
						w.Append(weapon.name);
						w.U32(std::uint32_t(weapon.data.size()));
						w.Append(weapon.data);
					} else if (j == 7) {
						w.U8(0xBE);
					}
				}
			}
			if (v >= 262) {
				w.I16(std::int16_t(s.offGridEvents.size()));
				for (const MlleOffGridEvent& event : s.offGridEvents) {
					w.U16(event.x).U16(event.y).U32(event.word);
				}
			}
			std::string bytes = w.Data();
			if (s.cutAt && *s.cutAt < bytes.size()) {
				bytes.resize(*s.cutAt);
			}
			return bytes;
		}

		/** What follows a level's fourth block: marker, version, packed and unpacked length, then the packed stream. */
		static std::string Trailer(const MlleStream& s)
		{
			const std::string stream = Stream(s);
			const std::string packed = BlockWriter::Pack(stream);
			BlockWriter w;
			w.U32(0x454C4C4D);	// "MLLE"
			w.U32(s.version);
			w.U32(std::uint32_t(packed.size()));
			w.U32(std::uint32_t(stream.size()));
			w.Append(packed);
			return w.Data();
		}

		/** Layer entries naming the legacy layers 0 to 7 in the given order. */
		static std::vector<MlleLayer> LegacyOrder(std::initializer_list<std::int8_t> indexes)
		{
			std::vector<MlleLayer> layers;
			for (std::int8_t index : indexes) {
				MlleLayer layer;
				layer.index = index;
				layer.name = "Layer " + std::to_string(index);
				layers.push_back(layer);
			}
			return layers;
		}
	};
}
