#pragma once

// What the conversion relies on after a legacy level was read, checked by the level fuzzers: every
// array is as large as the sizes beside it say. Each array's last element is read, so that
// AddressSanitizer reports one that is too short; a broken relation between sizes traps.

#include "Support/FuzzSupport.h"

#include <Zelk2/Compatibility/ZT2Level.h>

#include <cstdint>

namespace FuzzChecks
{
	using Fuzzing::Require;

	inline void CheckLevel(const Zelk2::Compatibility::ZT2Level& level)
	{
		using Zelk2::Compatibility::ZT2Level;
		volatile std::uint32_t sink = 0;

		Require(level._layers.size() >= std::size_t(ZT2Level::LegacyLayerCount));
		Require(level._layers.size() <= 1024 + std::size_t(ZT2Level::LegacyLayerCount));
		for (const ZT2Level::LayerSection& layer : level._layers) {
			Require(layer.Width >= 0 && layer.Height >= 0 && layer.Stride >= layer.Width);
			if (layer.Tiles != nullptr) {
				Require(layer.Stride > 0 && layer.Height > 0);
				sink = sink + layer.Tiles[std::size_t(layer.Stride) * std::size_t(layer.Height) - 1];
			}
		}
		if (level._tiles != nullptr) {
			sink = sink + level._tiles[level.GetMaxSupportedTiles() - 1].TileType;
		}
		Require(level._animatedTileCount <= level.GetMaxSupportedTiles());
		for (std::int32_t i = 0; i < level._animatedTileCount; i++) {
			Require(level._animatedTiles[i].FrameCount <= ZT2Level::MaxAnimatedTileFrames);
		}
		const ZT2Level::LayerSection& sprite = level._layers[ZT2Level::SpriteLayer];
		if (level._events != nullptr) {
			Require(sprite.Width > 0 && sprite.Height > 0);
			sink = sink + level._events[std::size_t(sprite.Width) * std::size_t(sprite.Height) - 1].EventId;
		}
		for (const ZT2Level::ExtraTilesetSection& tileset : level._extraTilesets) {
			Require(!tileset.Name.contains('/') && !tileset.Name.contains('\\'));
		}
		for (const ZT2Level::ExtraPalette& palette : level._extraPalettes) {
			Require(!palette.Name.contains('/') && !palette.Name.contains('\\'));
		}
		for (const ZT2Level::OffGridEventSection& event : level._offGridEvents) {
			Require(event.Params < (1u << 20));
		}
	}
}
