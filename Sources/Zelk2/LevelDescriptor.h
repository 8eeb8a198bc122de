#pragma once

// What loading a level gives the level handler (ContentResolver::LoadLevel), and what the caller
// asks of it.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/LevelLoadOptions.h"
#include "Zelk2/Tiles/TileMap.h"

#include <cstdint>
#include <memory>

namespace Zelk2
{
	/**
		A loaded level: its properties, texts, tile map and event map. The caller owns it; storing new
		maps destroys the previous ones. After a failed load it may hold partly built maps, and the
		caller discards it.
	*/
	struct LevelDescriptor
	{
		/** The path the level was opened from. */
		Haxel::Containers::String FullPath;
		Haxel::Containers::String DisplayName;
		Haxel::Containers::String NextLevel;
		Haxel::Containers::String SecretLevel;
		Haxel::Containers::String BonusLevel;
		std::unique_ptr<Tiles::TileMap> TileMap;
		std::unique_ptr<Events::EventMap> EventMap;
		Haxel::Containers::String MusicPath;
		/** Red, green, blue, alpha in 0..1; the alpha is the ambient light level. */
		float AmbientColor[4] = {};
		std::uint8_t WeatherType = 0;
		std::uint8_t WeatherIntensity = 0;
		std::uint16_t WaterLevel = 0;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> LevelTexts;
	};
}
