// Loads arbitrary bytes as a level file (".qzl") into a level descriptor, with the real tile map
// and event map, as a drawing resolver (the atlases go to a checker instead of textures) and as a
// headless one; then asks the maps what a running level asks of them: events at positions and
// tiles, starts, warp targets, the origins of off-grid slots, free boxes, the saved tile state
// read back, and a checkpoint taken and restored. Every tile set the level names by name is one
// fixed small tile set. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of
// the loader or the maps. Seeds: the level loading tests' fixture levels.

#include "Support/LevelContentSupport.h"

#include <Zelk2/Events/EventMap.h>
#include <Zelk2/Tiles/TileMap.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace
{
	/** Asks the maps of a loaded level what a running level would. */
	void queryMaps(Zelk2::Tiles::TileMap& tileMap, Zelk2::Events::EventMap& eventMap, const std::uint8_t* data, std::size_t size)
	{
		const Vorn::Vector2i bounds = tileMap.GetLevelBounds();
		Fuzzing::Require(eventMap.GetWidth() * 32 == bounds.X && eventMap.GetHeight() * 32 == bounds.Y);
		// Points along the map and around it, from its corners and a few of the input's bytes.
		for (std::size_t i = 0; i < 16; i++) {
			const float x = float(i % 4) * float(bounds.X + 64) / 3.0f - 32.0f + float(i < size ? data[i] : 0);
			const float y = float(i / 4) * float(bounds.Y + 64) / 3.0f - 32.0f;
			std::uint8_t* params = nullptr;
			eventMap.GetEventByPosition(x, y, &params);
			// Below the map the kill zone comes without parameters; where they are given, an actor reads sixteen bytes.
			if (params != nullptr) {
				volatile std::uint8_t last = params[Zelk2::EventParameterSize - 1];
				static_cast<void>(last);
			}
			eventMap.GetEventByTile(std::int32_t(x) / 32, std::int32_t(y) / 32, nullptr);
			Zelk2::Tiles::TileCollisionParams request;
			request.Downwards = (i % 2) == 0;
			tileMap.IsBoxFree(Vorn::AABBf(x, y, x + 22.0f, y + 38.0f), request);
			tileMap.IsTileClear(std::int32_t(x) / 32, std::int32_t(y) / 32);
		}
		for (std::uint8_t type = 1; type <= 4; type++) {
			eventMap.GetSpawnPosition(Zelk2::Actors::PlayerType(type));
			eventMap.GetWarpTarget(type);
		}
		for (std::size_t i = 0; i < eventMap.GetOffGridCount(); i++) {
			const Vorn::Vector2i origin = eventMap.GetOriginTile(eventMap.GetOffGridPosition(i), Zelk2::EventType::Empty);
			Fuzzing::Require(origin.X >= 0 && origin.Y >= 0);
		}
		std::size_t tiles = 0;
		eventMap.ForEachLayoutTile([&tiles](const Zelk2::Events::EventMap::EventTile&) { tiles++; });
		Fuzzing::Require(tiles == eventMap.GetEventTileCount());

		// The saved tile state reads back whole; the checkpoint returns without actors (the map has no level).
		Haxel::IO::MemoryStream state(256);
		tileMap.SerializeResumableToStream(state, false);
		Haxel::IO::MemoryStream again(state.GetBuffer(), state.GetSize());
		Fuzzing::Require(tileMap.InitializeFromStream(again) == (tileMap.GetSpriteLayerIndex() != Zelk2::Tiles::TileMap::NoSpriteLayer));
		eventMap.SaveCheckpoint();
		eventMap.WriteEventTile(0, 0, Zelk2::EventType::Empty, Zelk2::Actors::ActorState::None, nullptr);
		eventMap.RestoreCheckpoint(false);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	LevelFuzzing::InstallContent("LevelLoadingFuzzer");

	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	for (int pass = 0; pass < 2; pass++) {
		resolver.SetHeadless(pass == 1);
		const std::string bytes(reinterpret_cast<const char*>(data), size);
		Zelk2::LevelDescriptor descriptor;
		Zelk2::LevelLoadOptions options;
		options.Difficulty = std::uint8_t(size % 4);
		options.MultiplayerEvents = (pass == 1);
		if (LevelFuzzing::load(bytes, descriptor, options)) {
			queryMaps(*descriptor.TileMap, *descriptor.EventMap, data, size);
		}
	}
	resolver.SetHeadless(false);
	return 0;
}
