#pragma once

// The events of a level as loading places them: one 16-bit entry per tile of the sprite layer, the
// events and generators found there, and the events placed off the grid. The level world spawns
// actors from it and reads tile properties from it.

#include "Shared/Containers/SmallVector.h"
#include "Zelk2/Events/EventType.h"
#include "Zelk2/Formats/LevelFile.h"

#include <cstdint>
#include <memory>

namespace Zelk2
{
	struct LevelLoadOptions;
}

namespace Zelk2::Formats
{
	class LevelReader;
}

namespace Zelk2::Tiles
{
	class TileMap;
}

namespace Zelk2::Events
{
	/** An event at a tile (X, Y in tiles) or, off the grid, at a pixel position. */
	struct EventTile
	{
		std::int32_t X = 0;
		std::int32_t Y = 0;
		EventType Type = EventType::Empty;
		std::uint8_t Flags = 0;
		std::uint8_t Params[EventParameterSize] = {};
	};

	/** A tile that spawns its event again and again. */
	struct GeneratorTile
	{
		std::int32_t X = 0;
		std::int32_t Y = 0;
		EventType Type = EventType::Empty;
		std::uint8_t Flags = 0;
		std::uint8_t GeneratorFlags = 0;
		std::uint8_t Delay = 0;
		std::uint8_t Params[EventParameterSize] = {};
	};

	/** Main thread. */
	class EventMap
	{
	public:
		/** For a sprite layer of `width` × `height` tiles (0 × 0 without one) and the below-map setting of the level flags. */
		EventMap(std::int32_t width, std::int32_t height, std::uint8_t belowMap);
		~EventMap();
		EventMap(const EventMap&) = delete;
		EventMap& operator=(const EventMap&) = delete;

		/**
			Allocates the layout, reads the event layer row by row and then the off-grid events. The
			layer is left as soon as the reader reports that the data has ended. A layout that cannot
			be allocated sets the out-of-memory flag and no events are read.
		*/
		void LoadEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options);
		/** Places one record of the event layer at tile (x, y), unless the difficulty bit or the options exclude it. */
		void ReadEventTiles(Formats::LevelReader& reader, Tiles::TileMap& tileMap, std::int32_t x, std::int32_t y, const Formats::EventRecord& event,
			const LevelLoadOptions& options, std::uint8_t difficultyBit);
		/** Reads the off-grid event list and places each event at its pixel position, filtered as on the grid. */
		void LoadOffGridEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options, std::uint8_t difficultyBit);

		/** The event type of tile (x, y); Empty outside the map. */
		EventType GetEventType(std::int32_t x, std::int32_t y) const noexcept;
		const Haxel::Containers::SmallVector<EventTile, 0>& GetEvents() const noexcept { return _events; }
		const Haxel::Containers::SmallVector<GeneratorTile, 0>& GetGenerators() const noexcept { return _generators; }
		const Haxel::Containers::SmallVector<EventTile, 0>& GetOffGridEvents() const noexcept { return _offGridEvents; }
		std::int32_t GetWidth() const noexcept { return _width; }
		std::int32_t GetHeight() const noexcept { return _height; }
		std::uint8_t GetBelowMap() const noexcept { return _belowMap; }

		bool _isOutOfMemory;

	private:
		/** Whether an event with `flags` exists at this difficulty and with these options. */
		static bool IsIncluded(std::uint8_t flags, const LevelLoadOptions& options, std::uint8_t difficultyBit) noexcept;

		std::int32_t _width;
		std::int32_t _height;
		std::uint8_t _belowMap;
		/** Width × height event types, row by row. */
		std::unique_ptr<std::uint16_t[]> _layout;
		Haxel::Containers::SmallVector<EventTile, 0> _events;
		Haxel::Containers::SmallVector<GeneratorTile, 0> _generators;
		Haxel::Containers::SmallVector<EventTile, 0> _offGridEvents;
	};
}
