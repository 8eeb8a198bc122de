// The tile map asks the loader it is handed for its tile sets: the main one with the level's
// special tile and palette choice, the extra ones by name or from the level's own bytes, and the
// main one again for a deferred atlas; a tile set it cannot have leaves its part empty, logged.

#include <Zelk2/Tiles/TileMap.h>

#include <Shared/IO/MemoryStream.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using Haxel::TraceLevel;
using Zelk2::Tiles::TileMap;
using Zelk2::Tiles::TileSet;

namespace
{
	/** One request the loader received. */
	struct Request
	{
		bool embedded;
		std::string name;
		std::uint16_t specialTile;
		bool applyPalette;
		const std::uint8_t* remapping;
	};

	/** A loader that writes down each request and answers a tile set of `tileCount` tiles, or nothing when 0. */
	Zelk2::Tiles::TileSetLoader recordingLoader(std::vector<Request>& requests, std::int32_t tileCount)
	{
		return [&requests, tileCount](Haxel::IO::Stream* embedded, Haxel::Containers::StringView name, std::uint16_t specialTile,
				   bool applyPalette, const std::uint8_t* remapping) -> std::unique_ptr<TileSet> {
			requests.push_back({embedded != nullptr, std::string(name.data(), name.size()), specialTile, applyPalette, remapping});
			if (tileCount == 0) {
				return nullptr;
			}
			auto tileSet = std::make_unique<TileSet>();
			tileSet->TileCount = tileCount;
			tileSet->TilesPerRow = std::int32_t(requests.size());
			return tileSet;
		};
	}
}

TEST(TileMapTest, EveryTileSetComesFromTheLoaderItIsHanded)
{
	std::vector<Request> requests;
	const std::uint8_t remapping[256] = {};
	TileMap map("castle", 7, true, recordingLoader(requests, 40));
	map.AddTileSet("forest", 10, 20, remapping);
	const std::uint8_t bytes[4] = {};
	Haxel::IO::MemoryStream stream(bytes, 4);
	map.AddTileSet(stream, "inside", 0, 5, nullptr);

	ASSERT_EQ(requests.size(), 3u);
	EXPECT_FALSE(requests[0].embedded);
	EXPECT_EQ(requests[0].name, "castle");
	EXPECT_EQ(requests[0].specialTile, 7);
	EXPECT_TRUE(requests[0].applyPalette);
	EXPECT_EQ(requests[1].name, "forest");
	EXPECT_EQ(requests[1].specialTile, 0);
	EXPECT_FALSE(requests[1].applyPalette);
	EXPECT_EQ(requests[1].remapping, remapping);
	EXPECT_TRUE(requests[2].embedded);
	EXPECT_EQ(requests[2].name, "inside");

	const auto& parts = map.GetTileSets();
	ASSERT_EQ(parts.size(), 3u);
	EXPECT_EQ(parts[0].Offset, 0);
	EXPECT_EQ(parts[0].Count, 40);
	EXPECT_EQ(parts[1].Offset, 10);
	EXPECT_EQ(parts[1].Count, 20);
	EXPECT_EQ(parts[2].Count, 5);
}

TEST(TileMapTest, TheDeferredAtlasIsAskedForAgainWithoutThePalette)
{
	std::vector<Request> requests;
	TileMap map("castle", 7, true, recordingLoader(requests, 40));
	map.LoadDeferredDiffuse();
	EXPECT_EQ(requests.size(), 1u);

	map._hasPendingDiffuse = true;
	map.LoadDeferredDiffuse();
	ASSERT_EQ(requests.size(), 2u);
	EXPECT_EQ(requests[1].name, "castle");
	EXPECT_EQ(requests[1].specialTile, 7);
	EXPECT_FALSE(requests[1].applyPalette);
	// The second answer's atlas layout took the first one's place.
	EXPECT_EQ(map.GetTileSets()[0].Data->TilesPerRow, 2);
	EXPECT_FALSE(map._hasPendingDiffuse);
}

TEST(TileMapTest, ATileSetTheLoaderCannotGiveLeavesItsPartEmpty)
{
	std::vector<Request> requests;
	Testing::LogCapture log;
	TileMap map("castle", 0, false, recordingLoader(requests, 0));
	map.AddTileSet("forest", 0, 1, nullptr);
	const std::uint8_t bytes[4] = {};
	Haxel::IO::MemoryStream stream(bytes, 4);
	map.AddTileSet(stream, "inside", 0, 1, nullptr);
	map._hasPendingDiffuse = true;
	map.LoadDeferredDiffuse();

	for (const auto& part : map.GetTileSets()) {
		EXPECT_EQ(part.Data, nullptr);
	}
	EXPECT_TRUE(log.contains(TraceLevel::Assert, "Failed to load main tileset \"castle\""));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load extra tileset \"forest\""));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tileset \"inside\" of the level"));
	EXPECT_TRUE(log.contains(TraceLevel::Error, "Cannot load tileset \"castle\", the level has no tiles to draw"));
}
