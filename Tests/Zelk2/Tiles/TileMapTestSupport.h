#pragma once

// For the tile map's tests: an owner that writes down what the map tells its level (sounds,
// destroyed and frozen tiles: `RecordingTileMapOwner`), and a short way to load a level's tile map
// and give it that owner (`OwnedTileMapTest`).

#include "../LevelHandler/LevelTestSupport.h"

#include <Zelk2/Tiles/ITileMapOwner.h>
#include <Zelk2/Tiles/TileMap.h>

#include <string>
#include <vector>

namespace LevelTesting
{
	class RecordingTileMapOwner final : public Zelk2::Tiles::ITileMapOwner
	{
	public:
		struct Sound
		{
			std::string name;
			Vorn::Vector3f pos;
			float pitch;
		};

		std::shared_ptr<Vorn::AudioBufferPlayer> PlayCommonSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos, float gain,
			float pitch) override
		{
			EXPECT_EQ(gain, 1.0f);
			sounds.push_back({Testing::str(identifier), pos, pitch});
			return {};
		}
		void OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount) override
		{
			destructed.push_back({tx, ty, amount});
		}
		void OnTileFrozen(std::int32_t x, std::int32_t y) override
		{
			frozen.push_back({x, y});
		}
		Zelk2::Rendering::LayerEffectTargets* FindViewportForCamera(Vorn::Viewport*) override
		{
			return effects;
		}
		void OnTileMapChanged() override {}

		/** What the special layers find for every viewport; null for none. */
		Zelk2::Rendering::LayerEffectTargets* effects = nullptr;
		std::vector<Sound> sounds;
		/** (tx, ty, amount). */
		std::vector<std::array<std::int32_t, 3>> destructed;
		/** Pixel centres. */
		std::vector<std::array<std::int32_t, 2>> frozen;
	};

	/** A test whose levels' tile maps report to a recording owner. */
	class OwnedTileMapTest : public LoadedLevelTest
	{
	protected:
		Zelk2::Tiles::TileMap& load(const Fixtures::LevelFile& level)
		{
			Zelk2::Tiles::TileMap& map = *loadLevel(level).TileMap;
			map.SetOwner(&_owner);
			return map;
		}

		RecordingTileMapOwner _owner;
	};
}
