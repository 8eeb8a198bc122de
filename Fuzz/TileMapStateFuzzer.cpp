// Applies arbitrary bytes as the tile map's saved destruction state (what a saved game holds and a
// multiplayer server sends a joining client) to three small maps: destructible static and animated
// tiles, plain tiles, and no sprite layer. A record that is applied must give back exactly what
// writing the map again gives, and leave every tile's frame within its animation; one that is
// refused must change nothing. Any crash, sanitizer report, leak, hang or runaway allocation is a
// fault of the reader. Seeds: the tile map tests' saved states.

#include "Support/LevelContentSupport.h"

#include <Zelk2/Tiles/TileMap.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
	using LevelFuzzing::Cell;

	/** What the map writes as its saved state now. */
	std::string saved(Zelk2::Tiles::TileMap& map)
	{
		Haxel::IO::MemoryStream stream(256);
		map.SerializeResumableToStream(stream, false);
		return std::string(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
	}

	const std::string& levels(std::size_t index)
	{
		static const std::string files[3] = {
			[] {
				Cell cells[4];
				cells[0].Tile = 1;
				cells[1].Tile = 1024;
				cells[2].Tile = 1030;
				for (int i = 0; i < 3; i++) {
					cells[i].Event = Zelk2::EventType::DestructibleByWeapon;
					cells[i].Params[0] = 0xFF;
				}
				return LevelFuzzing::writeLevel(4, 1, cells, 4);
			}(),
			[] {
				Cell cells[6];
				return LevelFuzzing::writeLevel(3, 2, cells, 0);
			}(),
			LevelFuzzing::writeLevel(0, 0, nullptr, 0),
		};
		return files[index];
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	LevelFuzzing::InstallContent("TileMapStateFuzzer");
	Zelk2::ContentResolver::Get().SetHeadless(true);

	for (std::size_t i = 0; i < 3; i++) {
		Zelk2::LevelDescriptor descriptor;
		Fuzzing::Require(LevelFuzzing::load(levels(i), descriptor));
		Zelk2::Tiles::TileMap& map = *descriptor.TileMap;
		const std::string before = saved(map);

		Haxel::IO::MemoryStream stream(data, std::int64_t(size));
		const bool applied = map.InitializeFromStream(stream);
		const std::string after = saved(map);
		if (!applied) {
			Fuzzing::Require(after == before);
			continue;
		}
		// An applied record is read whole: the map writes back what it now holds, and reading that again changes nothing.
		Haxel::IO::MemoryStream again(after.data(), std::int64_t(after.size()));
		Fuzzing::Require(map.InitializeFromStream(again));
		Fuzzing::Require(saved(map) == after);
		const std::int32_t sprite = map.GetSpriteLayerIndex();
		Fuzzing::Require(sprite >= 0);
		for (std::uint64_t t = 0; t < map.GetLayers()[std::size_t(sprite)].TileCount; t++) {
			const Zelk2::Tiles::LayerTile& tile = *map.GetTile(sprite, t);
			if (tile.DestructAnimation >= 1024 && std::uint32_t(tile.DestructAnimation - 1024) < map.GetAnimatedTiles().size()) {
				const auto& frames = map.GetAnimatedTiles()[std::size_t(tile.DestructAnimation - 1024)].Frames;
				Fuzzing::Require(tile.DestructFrameIndex >= 0 && std::size_t(tile.DestructFrameIndex) + 2 <= frames.size());
				Fuzzing::Require(tile.TileId == frames[std::size_t(tile.DestructFrameIndex)]);
			}
		}
	}
	Zelk2::ContentResolver::Get().SetHeadless(false);
	return 0;
}
