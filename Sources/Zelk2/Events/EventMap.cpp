#include "Zelk2/Events/EventMap.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Formats/LevelReader.h"
#include "Zelk2/LevelDescriptor.h"

#include <cstring>
#include <new>

namespace Zelk2::Events
{
	namespace
	{
		/** As for the tile map's layers: a forged sprite layer must not take the machine's memory. */
		constexpr std::int64_t MaxLayoutTiles = std::int64_t(1) << 24;
	}

	EventMap::EventMap(std::int32_t width, std::int32_t height, std::uint8_t belowMap)
		: _isOutOfMemory(false), _width(width > 0 && height > 0 ? width : 0), _height(width > 0 && height > 0 ? height : 0), _belowMap(belowMap)
	{
	}

	EventMap::~EventMap() = default;

	bool EventMap::IsIncluded(std::uint8_t flags, const LevelLoadOptions& options, std::uint8_t difficultyBit) noexcept
	{
		constexpr std::uint8_t difficulties = Formats::EventFlags::Easy | Formats::EventFlags::Normal | Formats::EventFlags::Hard;
		if ((flags & difficulties) != 0 && (flags & difficultyBit) == 0) {
			return false;
		}
		return (flags & Formats::EventFlags::MultiplayerOnly) == 0 || options.MultiplayerEvents;
	}

	void EventMap::LoadEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options)
	{
		const std::int64_t tiles = std::int64_t(_width) * _height;
		if (tiles > 0) {
			if (tiles <= MaxLayoutTiles) {
				_layout.reset(new (std::nothrow) std::uint16_t[std::size_t(tiles)]());
			}
			if (_layout == nullptr) {
				LOGE("Cannot allocate the event layout of {}x{} tiles", _width, _height);
				_isOutOfMemory = true;
				return;
			}
		}

		const std::uint8_t difficultyBit = (options.Difficulty == 1 ? Formats::EventFlags::Easy
											: options.Difficulty == 3 ? Formats::EventFlags::Hard
																	   : Formats::EventFlags::Normal);
		Formats::EventRecord event;
		for (std::int32_t y = 0; y < _height && !reader.IsFailed(); y++) {
			for (std::int32_t x = 0; x < _width; x++) {
				reader.ReadEvent(event);
				// A forged sprite layer may claim far more tiles than the file holds: stop at its end.
				if (reader.IsFailed()) {
					break;
				}
				ReadEventTiles(reader, tileMap, x, y, event, options, difficultyBit);
			}
		}
		LoadOffGridEvents(reader, tileMap, options, difficultyBit);
	}

	void EventMap::ReadEventTiles(Formats::LevelReader& reader, Tiles::TileMap& tileMap, std::int32_t x, std::int32_t y,
		const Formats::EventRecord& event, const LevelLoadOptions& options, std::uint8_t difficultyBit)
	{
		(void)reader;
		(void)tileMap;
		if (event.Type == EventType::Empty || !IsIncluded(event.Flags, options, difficultyBit) || x < 0 || y < 0 || x >= _width || y >= _height) {
			return;
		}
		if ((event.Flags & Formats::EventFlags::Generator) != 0) {
			GeneratorTile& generator = _generators.emplace_back();
			generator.X = x, generator.Y = y, generator.Type = event.Type, generator.Flags = event.Flags;
			generator.GeneratorFlags = event.GeneratorFlags, generator.Delay = event.GeneratorDelay;
			std::memcpy(generator.Params, event.Params, EventParameterSize);
		} else {
			EventTile& tile = _events.emplace_back();
			tile.X = x, tile.Y = y, tile.Type = event.Type, tile.Flags = event.Flags;
			std::memcpy(tile.Params, event.Params, EventParameterSize);
		}
		_layout[std::size_t(y) * std::size_t(_width) + std::size_t(x)] = std::uint16_t(event.Type);
	}

	void EventMap::LoadOffGridEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options, std::uint8_t difficultyBit)
	{
		(void)tileMap;
		Haxel::Containers::SmallVector<Formats::OffGridEvent, 0> events;
		reader.ReadOffGridEvents(events);
		for (const Formats::OffGridEvent& event : events) {
			if (event.Event.Type == EventType::Empty || !IsIncluded(event.Event.Flags, options, difficultyBit)) {
				continue;
			}
			EventTile& tile = _offGridEvents.emplace_back();
			tile.X = std::int32_t(event.X), tile.Y = std::int32_t(event.Y), tile.Type = event.Event.Type, tile.Flags = event.Event.Flags;
			std::memcpy(tile.Params, event.Event.Params, EventParameterSize);
		}
	}

	EventType EventMap::GetEventType(std::int32_t x, std::int32_t y) const noexcept
	{
		if (_layout == nullptr || x < 0 || y < 0 || x >= _width || y >= _height) {
			return EventType::Empty;
		}
		return EventType(_layout[std::size_t(y) * std::size_t(_width) + std::size_t(x)]);
	}
}
