/*
 * Keeps the events of a level in a grid of cells numbered ty * _width + tx. A cell in _layout
 * holds 0 for no tile, or the tile's place in _tiles plus one. Loading puts player starts and warp
 * targets in lists of their own, generators in a list plus a marker tile, and off-grid events in
 * extra rows below the map. After SaveCheckpoint, WriteEventTile backs up a tile before changing
 * it, and RestoreCheckpoint puts tiles and active bytes back. Adding a tile may move the array, so
 * tile pointers are short-lived.
 */
#include "Zelk2/Events/EventMap.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/Formats/LevelReader.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/LevelLoadOptions.h"
#include "Zelk2/Tiles/TileMap.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using Zelk2::Actors::ActorState;

namespace Zelk2::Events
{
	namespace
	{
		/** The parameters of an empty cell. */
		std::uint8_t EmptyParams[EventParameterSize] = {};

		/** Render layer of the actors that restoring a checkpoint brings back. */
		constexpr std::int32_t RestoredActorLayer = 500;

		/** The bits of an event's flags that become actor state: only "illuminate". */
		constexpr std::uint8_t ActorStateFlagsMask = Formats::EventFlags::Illuminate;

		/** The types that change the tile they lie on (destructible, hanging, one-way, poles). */
		bool isTileEvent(EventType type) noexcept
		{
			// The range covers values 4 to 12 and so relies on the order of the enum;
			// DestructibleByTrigger (37) lies apart from it.
			const std::uint16_t value = std::uint16_t(type);
			return (value >= std::uint16_t(EventType::DestructibleByWeapon) && value <= std::uint16_t(EventType::PoleVertical)) ||
				type == EventType::DestructibleByTrigger;
		}

		// 1 selects easy and 3 hard; any other number, 0 included, counts as normal.
		std::uint8_t difficultyMaskOf(std::uint8_t difficulty) noexcept
		{
			return (difficulty == 1 ? Formats::EventFlags::Easy : difficulty == 3 ? Formats::EventFlags::Hard : Formats::EventFlags::Normal);
		}

		/** Truncates `value` to an integer when it is finite and an int32 holds it. */
		bool truncateToInt32(float value, std::int32_t& result) noexcept
		{
			// Converting a float that the integer can't hold is undefined, so the range is tested
			// first. The upper bound is 2147483648 because 2147483647 has no exact float and would
			// round up to it. The lower bound itself is refused too.
			if (!std::isfinite(value) || value <= -2147483648.0f || value >= 2147483648.0f) {
				return false;
			}
			result = std::int32_t(value);
			return true;
		}

		// The index takes the first four parameter bytes, lowest first: 300 becomes 44, 1, 0, 0.
		// Whatever parameters stood there are overwritten.
		void writeGeneratorIndex(std::uint8_t* params, std::uint32_t index) noexcept
		{
			params[0] = std::uint8_t(index);
			params[1] = std::uint8_t(index >> 8);
			params[2] = std::uint8_t(index >> 16);
			params[3] = std::uint8_t(index >> 24);
		}

		std::uint32_t readGeneratorIndex(const std::uint8_t* params) noexcept
		{
			return std::uint32_t(params[0]) | std::uint32_t(params[1]) << 8 | std::uint32_t(params[2]) << 16 | std::uint32_t(params[3]) << 24;
		}
	}

	// Negative sizes become 0, so the later conversions to unsigned don't wrap. _rows copies
	// _height and needs it to be declared earlier in the class; it grows only when off-grid events
	// are loaded.
	EventMap::EventMap(std::int32_t width, std::int32_t height, BottomMode bottomMode)
		: _levelHandler(nullptr), _width(width > 0 ? width : 0), _height(height > 0 ? height : 0), _bottomMode(bottomMode),
		  _layoutCapacity(0), _allocationFailed(false), _foldingRefusals(false), _checkpointSaved(false), _rows(_height)
	{
	}

	EventMap::~EventMap() = default;

	// An event with no difficulty bit belongs to each difficulty; with some set, one must match.
	// An event marked easy and hard is left out on normal. Multiplayer-only events also need the
	// load option.
	bool EventMap::IsIncluded(std::uint8_t flags, const LevelLoadOptions& options, std::uint8_t difficultyMask) noexcept
	{
		constexpr std::uint8_t difficulties = Formats::EventFlags::Easy | Formats::EventFlags::Normal | Formats::EventFlags::Hard;
		if ((flags & difficulties) != 0 && (flags & difficultyMask) == 0) {
			return false;
		}
		return (flags & Formats::EventFlags::MultiplayerOnly) == 0 || options.MultiplayerEvents;
	}

	// Reads one record per tile, row by row. Records that IsIncluded turns away are read as well,
	// since the next one follows them in the reader.
	void EventMap::LoadEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options)
	{
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_height);
		if (cells > 0) {
			// The size is the sprite layer's, which the tile map has bounded already.
			_layout.reset(new (std::nothrow) std::uint16_t[cells]());
			if (_layout == nullptr) {
				LOGE("Cannot allocate the event layout of {}x{} tiles", _width, _height);
				_allocationFailed = true;
				return;
			}
			_layoutCapacity = cells;
		}

		// A level may hold far more events than the map can number: each one dropped is counted, and
		// told in one line once the events are read.
		const RefusalFold fold(*this);
		const std::uint8_t difficultyMask = difficultyMaskOf(options.Difficulty);
		Formats::EventRecord event;
		for (std::int32_t ty = 0; ty < _height && !reader.IsFailed(); ty++) {
			for (std::int32_t tx = 0; tx < _width; tx++) {
				reader.ReadEvent(event);
				// A forged sprite layer may claim far more tiles than the file holds: stop at its end.
				if (reader.IsFailed()) {
					break;
				}
				if (IsIncluded(event.Flags, options, difficultyMask)) {
					ApplyEvent(tx, ty, event, tileMap);
				}
			}
		}
		// Comes after the grid, because some off-grid events take a map tile only if the grid left
		// it free.
		LoadOffGridEvents(reader, tileMap, options, difficultyMask);
	}

	// Player starts and warp targets go to their lists and leave no tile, so position lookups find
	// nothing there.
	void EventMap::ApplyEvent(std::int32_t tx, std::int32_t ty, const Formats::EventRecord& event, Tiles::TileMap& tileMap)
	{
		const ActorState flags = ActorState(event.Flags & ActorStateFlagsMask);
		// Tested before the type: a generator of any type becomes a marker tile and isn't handled
		// as the event it names.
		if ((event.Flags & Formats::EventFlags::Generator) != 0) {
			if (event.Type != EventType::Empty) {
				AddGenerator(tx, ty, event, event.Params);
			}
			return;
		}
		switch (event.Type) {
			case EventType::Empty:
				break;
			case EventType::PlayerStart:
				// A mask of 0 names no player type, so GetSpawnPosition could not pick such a
				// start.
				if (event.Params[0] != 0) {
					// The tile's left edge, 8 pixels above its top: tile (3, 5) gives (96, 152).
					_playerStarts.push_back(PlayerStartInfo{event.Params[0], Vorn::Vector2f(float(tx * 32), float(ty * 32 - 8))});
				}
				break;
			case EventType::WarpTarget:
				// The middle of the tile: (3, 5) gives (112, 176).
				_warpTargets.push_back(WarpTargetInfo{event.Params[0], Vorn::Vector2f(float(tx * 32 + 16), float(ty * 32 + 16))});
				break;
			default:
				WriteEventTile(tx, ty, event.Type, flags, event.Params);
				if (isTileEvent(event.Type)) {
					tileMap.SetTileEventFlags(tx, ty, event.Type, event.Params);
				}
				break;
		}
	}

	// The event's real parameters are kept in the generator. The tile gets `params` with the index
	// written over its first bytes, and that index is the only link from the tile to the
	// generator.
	void EventMap::AddGenerator(std::int32_t tx, std::int32_t ty, const Formats::EventRecord& event, const std::uint8_t* params)
	{
		const std::uint32_t index = std::uint32_t(_generators.size());
		GeneratorInfo& generator = _generators.emplace_back();
		generator.EventPos = std::uint32_t(std::int64_t(ty) * _width + tx);
		generator.Type = event.Type;
		std::memcpy(generator.EventParams, event.Params, EventParameterSize);
		generator.Delay = event.GeneratorDelay;
		// A generator whose first spawn waits counts its delay value in frames the first time.
		generator.TimeLeft = ((event.GeneratorFlags & 0x01) != 0 ? float(event.GeneratorDelay) : 0.0f);

		std::uint8_t markerParams[EventParameterSize];
		// The copy comes first; the other way round it would wipe out the index.
		std::memcpy(markerParams, params, EventParameterSize);
		writeGeneratorIndex(markerParams, index);
		WriteEventTile(tx, ty, GeneratorEventMarker, ActorState(event.Flags & ActorStateFlagsMask), markerParams);
	}

	// Gives the i-th kept event the i-th slot below the map and the i-th entry of
	// _offGridPositions. GetOriginTile and ActivateEventTile go from one to the other by that
	// number, so the two must stay in step.
	void EventMap::LoadOffGridEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options, std::uint8_t difficultyMask)
	{
		Haxel::Containers::SmallVector<Formats::OffGridEvent, 0> events;
		reader.ReadOffGridEvents(events);
		// The slot arithmetic below divides by the width, so a map without tiles can hold no
		// off-grid events.
		if (events.empty() || _width <= 0 || _height <= 0) {
			return;
		}

		// Events far right of or below the map are dropped; bounds in 64 bits, so no size wraps.
		const std::uint64_t maxX = (std::uint64_t(_width) + 64) * 32;
		const std::uint64_t maxY = (std::uint64_t(_height) + 64) * 32;
		Haxel::Containers::SmallVector<const Formats::OffGridEvent*, 0> kept;
		for (const Formats::OffGridEvent& event : events) {
			if (std::uint64_t(event.X) < maxX && std::uint64_t(event.Y) < maxY) {
				kept.push_back(&event);
				_offGridPositions.push_back(Vorn::Vector2i(std::int32_t(event.X), std::int32_t(event.Y)));
			}
		}
		if (kept.empty()) {
			return;
		}

		const std::uint64_t count = kept.size();
		// Events with no free tile under them are told in one line, with the first one's type and place.
		Haxel::RefusalTally noFreeTile;
		// Rounded up to whole rows: 130 events on a map of 100 x 50 tiles need 2 more rows, 52 in
		// all.
		const std::uint64_t rows = std::uint64_t(_height) + (count + std::uint64_t(_width) - 1) / std::uint64_t(_width);
		const std::uint64_t cells = std::uint64_t(_width) * rows;
		if (_layoutCapacity < cells) {
			std::unique_ptr<std::uint16_t[]> layout(new (std::nothrow) std::uint16_t[cells]());
			if (layout == nullptr) {
				LOGE("Cannot allocate {} off-grid events", count);
				// Positions without slots would lead lookups to cells that don't exist, so both
				// are taken back. The events of the grid stay loaded.
				_offGridPositions.clear();
				_rows = _height;
				return;
			}
			// The map's cells are carried over and the new slots start at 0. The numbers in the
			// cells stay right, since the tile array isn't touched.
			if (_layout != nullptr) {
				std::memcpy(layout.get(), _layout.get(), std::size_t(std::uint64_t(_width) * std::uint64_t(_height)) * sizeof(std::uint16_t));
			}
			_layout = std::move(layout);
			_layoutCapacity = cells;
		}
		_rows = std::int32_t(rows);

		for (std::size_t i = 0; i < kept.size(); i++) {
			const Formats::EventRecord& event = kept[i]->Event;
			if (!IsIncluded(event.Flags, options, difficultyMask)) {
				// The slot stays empty but keeps its position.
				continue;
			}
			// On a map of 100 x 50 tiles event 120 gets slot (20, 51).
			const std::int32_t slotX = std::int32_t(i % std::size_t(_width));
			const std::int32_t slotY = _height + std::int32_t(i / std::size_t(_width));
			const ActorState flags = ActorState(event.Flags & ActorStateFlagsMask);
			if ((event.Flags & Formats::EventFlags::Generator) != 0 && event.Type != EventType::Empty) {
				// An off-grid generator's tile carries nothing but its index.
				static constexpr std::uint8_t noParams[EventParameterSize] = {};
				AddGenerator(slotX, slotY, event, noParams);
				continue;
			}

			const std::int32_t x = std::int32_t(kept[i]->X);
			const std::int32_t y = std::int32_t(kept[i]->Y);
			switch (event.Type) {
				case EventType::Empty:
					break;
				case EventType::PlayerStart:
					if (event.Params[0] != 0) {
						// Takes the event's position as a tile's middle: (112, 176) gives (96,
						// 152), the same as a grid start on tile (3, 5).
						_playerStarts.push_back(PlayerStartInfo{event.Params[0], Vorn::Vector2f(float(x - 16), float(y - 24))});
					}
					break;
				case EventType::WarpTarget:
					_warpTargets.push_back(WarpTargetInfo{event.Params[0], Vorn::Vector2f(float(x), float(y))});
					break;
				default:
					if (event.Type == EventType::MultiplayerStart || isTileEvent(event.Type)) {
						// These act on the map tile under them: it must be there and free.
						const std::int32_t tx = x / 32;
						const std::int32_t ty = y / 32;
						// The column is checked before the cell number is formed, because one past
						// the right edge would name a cell of the next row. A tile of type Empty
						// counts as free too.
						const EventTile* existing = (tx < _width && ty < _height ? Find(std::size_t(ty) * std::size_t(_width) + std::size_t(tx)) : nullptr);
						if (tx < _width && ty < _height && (existing == nullptr || existing->Type == EventType::Empty)) {
							WriteEventTile(tx, ty, event.Type, flags, event.Params);
							if (event.Type != EventType::MultiplayerStart) {
								tileMap.SetTileEventFlags(tx, ty, event.Type, event.Params);
							}
						} else if (noFreeTile.Add()) {
							noFreeTile.First = Haxel::format("{} at [{}, {}]", std::uint16_t(event.Type), x, y);
						}
					} else {
						WriteEventTile(slotX, slotY, event.Type, flags, event.Params);
					}
					break;
			}
		}
		if (noFreeTile.Count == 1) {
			LOGW("Off-grid event {} has no free tile to be applied to", noFreeTile.First);
		} else if (noFreeTile.Count > 1) {
			LOGW("Off-grid event {} has no free tile to be applied to, nor have {} more", noFreeTile.First, noFreeTile.Count - 1);
		}
	}

	// Returns the cell's tile, adding an empty one when it has none, or null when the cell is
	// outside the layout or the table is full. The pointer holds only until another tile is added.
	EventMap::EventTile* EventMap::Edit(std::size_t eventPos)
	{
		if (_layout == nullptr || eventPos >= _layoutCapacity) {
			return nullptr;
		}
		std::uint16_t& index = _layout[eventPos];
		if (index == 0) {
			// Cells number tiles in 16 bits and 0 means none, so the limit must not exceed 65535
			// tiles.
			if (_tiles.size() >= MaxEventTiles) {
				if (_refusedTiles.Add()) {
					const std::uint64_t width = std::uint64_t(std::max(_width, 1));
					_refusedTiles.First = Haxel::format("[{}, {}]", std::uint64_t(eventPos) % width, std::uint64_t(eventPos) / width);
				}
				// Outside a fold a refusal is logged at once; inside one it is only counted, with
				// the first place kept for the message.
				if (!_foldingRefusals) {
					ReportRefusedTiles();
				}
				return nullptr;
			}
			_tiles.emplace_back();
			// Taken after the tile is added, so the first tile is number 1. The reference points
			// into the layout, which adding a tile doesn't move.
			index = std::uint16_t(_tiles.size());
		}
		return &_tiles[index - 1];
	}

	void EventMap::ReportRefusedTiles()
	{
		if (_refusedTiles.Count == 0) {
			return;
		}
		if (_refusedTiles.Count == 1) {
			LOGW("Too many event tiles: the event at {} was dropped", _refusedTiles.First);
		} else {
			LOGW("Too many event tiles: {} events were dropped, the first at {}", _refusedTiles.Count, _refusedTiles.First);
		}
		// Cleared so that the next batch starts with its own count and first place.
		_refusedTiles.Clear();
	}

	// Replaces the cell's event. `params` may be null for zeros, but must not point into a tile,
	// since Edit may move the tile array before the bytes are copied.
	void EventMap::WriteEventTile(std::int32_t tx, std::int32_t ty, EventType eventType, ActorState flags, const std::uint8_t* params)
	{
		if (!IsAcceptedCell(tx, ty)) {
			return;
		}
		const std::size_t eventPos = std::size_t(ty) * std::size_t(_width) + std::size_t(tx);
		EventTile* tile = Edit(eventPos);
		if (tile == nullptr) {
			return;
		}
		// Has to come before the changes below. For a tile that Edit has just added the backup is
		// an empty tile, so restoring clears the cell again.
		if (_checkpointSaved) {
			AddTileBackup(std::uint32_t(eventPos), *tile);
		}
		// Compares with the old type, so it must precede its replacement. Rewriting an event of
		// the same type keeps it active; another type starts inactive.
		tile->IsEventActive = (tile->Type == eventType ? tile->IsEventActive : 0);
		tile->Flags = flags;
		tile->Type = eventType;
		std::memcpy(tile->Params, params != nullptr ? params : EmptyParams, EventParameterSize);
	}

	// Keeps the list in cell order, without duplicates; RestoreCheckpoint and the resume writer
	// walk it once alongside the cells.
	void EventMap::AddTileBackup(std::uint32_t eventPos, const EventTile& tile)
	{
		TileBackup* at = std::lower_bound(_backups.begin(), _backups.end(), eventPos,
			[](const TileBackup& backup, std::uint32_t pos) { return backup.EventPos < pos; });
		// The first backup shows the tile as it was at the checkpoint. A later one would hold a
		// change made since, so it is left out.
		if (at != _backups.end() && at->EventPos == eventPos) {
			return;
		}
		TileBackup backup;
		backup.EventPos = eventPos;
		backup.Tile = tile;
		_backups.insert(at, backup);
	}

	// Sets *params only for a place inside the map; the early returns leave it as it was. For a
	// cell without a tile it points to a zero block shared by such cells, so callers must not
	// write through it.
	EventType EventMap::GetEventByPosition(float x, float y, std::uint8_t** params)
	{
		// A level without a sprite layer (or with an empty one) has no events anywhere, not even below it.
		std::int32_t ix, iy;
		if (_width <= 0 || _height <= 0 || !truncateToInt32(x, ix) || !truncateToInt32(y, iy)) {
			return EventType::Empty;
		}
		const std::int32_t ty = iy / 32;
		// The row right under the map is still empty and the pit begins one lower, at any x. With
		// 50 rows, y = 1600 gives Empty and y = 1632 gives KillZone.
		if (ty > _height) {
			return (_bottomMode == BottomMode::Pit ? EventType::KillZone : EventType::Empty);
		}
		// Division rounds toward zero, so -31 to -1 fall on tile 0: the first column and row reach
		// 31 pixels beyond the edge. From -32 on a place is outside.
		if (ix < -31 || iy < -31 || ty >= _height) {
			return EventType::Empty;
		}
		const std::int32_t tx = ix / 32;
		if (tx >= _width) {
			return EventType::Empty;
		}
		EventTile* tile = Find(std::size_t(ty) * std::size_t(_width) + std::size_t(tx));
		if (params != nullptr) {
			*params = (tile != nullptr ? tile->Params : EmptyParams);
		}
		return (tile != nullptr ? tile->Type : EventType::Empty);
	}

	// Follows GetEventByPosition, *params included, but takes tile numbers, so nothing left of or
	// above the map counts as its edge.
	EventType EventMap::GetEventByTile(std::int32_t tx, std::int32_t ty, std::uint8_t** params)
	{
		if (_width <= 0 || _height <= 0) {
			return EventType::Empty;
		}
		if (ty > _height) {
			return (_bottomMode == BottomMode::Pit ? EventType::KillZone : EventType::Empty);
		}
		if (tx < 0 || ty < 0 || ty >= _height || tx >= _width) {
			return EventType::Empty;
		}
		EventTile* tile = Find(std::size_t(ty) * std::size_t(_width) + std::size_t(tx));
		if (params != nullptr) {
			*params = (tile != nullptr ? tile->Params : EmptyParams);
		}
		return (tile != nullptr ? tile->Type : EventType::Empty);
	}

	// Visits the map's own rows, not the off-grid slots, and stops when the callback returns
	// false. The tile is looked up anew for each cell, so a callback may add tiles, but its own
	// reference may not hold afterwards.
	void EventMap::ForEachEvent(const Haxel::Containers::Function<bool(EventTile&, std::int32_t, std::int32_t)>& callback)
	{
		for (std::int32_t ty = 0; ty < _height; ty++) {
			for (std::int32_t tx = 0; tx < _width; tx++) {
				EventTile* tile = Find(std::size_t(ty) * std::size_t(_width) + std::size_t(tx));
				if (tile != nullptr && tile->Type != EventType::Empty && !callback(*tile, tx, ty)) {
					return;
				}
			}
		}
	}

	// Unlike ForEachEvent, this includes the off-grid rows and the tiles whose type is Empty.
	void EventMap::ForEachLayoutTile(const Haxel::Containers::Function<void(const EventTile&)>& callback) const
	{
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_rows);
		for (std::uint64_t i = 0; i < cells; i++) {
			if (const EventTile* tile = Find(std::size_t(i))) {
				callback(*tile);
			}
		}
	}

	// Picks at random among the starts for this player type, then among the multiplayer starts,
	// and returns (-1, -1) when there are neither.
	Vorn::Vector2f EventMap::GetSpawnPosition(Actors::PlayerType playerType)
	{
		// Type 1 is bit 0, type 2 bit 1. The mask keeps the shift defined for type 0, which gives
		// bit 31; a start's mask comes from one byte and can't contain it.
		const std::uint32_t bit = 1u << ((std::uint32_t(playerType) - 1) & 31);
		std::uint32_t count = 0;
		for (const PlayerStartInfo& start : _playerStarts) {
			if ((start.PlayerTypeMask & bit) != 0) {
				count++;
			}
		}
		if (count > 0) {
			std::uint32_t pick = Vorn::Random().Next(0, count);
			for (const PlayerStartInfo& start : _playerStarts) {
				// The count goes down only on a match, as && skips it otherwise: a pick of 2
				// returns the third matching start.
				if ((start.PlayerTypeMask & bit) != 0 && pick-- == 0) {
					return start.Pos;
				}
			}
		}

		// No start for this kind of player: any multiplayer start will do.
		count = 0;
		ForEachEvent([&count](EventTile& tile, std::int32_t, std::int32_t) {
			if (tile.Type == EventType::MultiplayerStart) {
				count++;
			}
			return true;
		});
		if (count == 0) {
			return Vorn::Vector2f(-1.0f, -1.0f);
		}
		std::uint32_t pick = Vorn::Random().Next(0, count);
		Vorn::Vector2f result(-1.0f, -1.0f);
		ForEachEvent([&pick, &result](EventTile& tile, std::int32_t tx, std::int32_t ty) {
			if (tile.Type == EventType::MultiplayerStart && pick-- == 0) {
				// The same offset from the tile as a player start on the grid has.
				result = Vorn::Vector2f(float(tx * 32), float(ty * 32 - 8));
				return false;
			}
			return true;
		});
		return result;
	}

	// Several targets may share an id, and one of them is drawn at random. (-1, -1) tells the
	// caller that there is none.
	Vorn::Vector2f EventMap::GetWarpTarget(std::uint32_t warpId)
	{
		if (warpId > 0xFFFF) {
			return Vorn::Vector2f(-1.0f, -1.0f);
		}
		std::uint32_t count = 0;
		for (const WarpTargetInfo& target : _warpTargets) {
			if (target.Id == warpId) {
				count++;
			}
		}
		if (count == 0) {
			return Vorn::Vector2f(-1.0f, -1.0f);
		}
		std::uint32_t pick = Vorn::Random().Next(0, count);
		for (const WarpTargetInfo& target : _warpTargets) {
			if (target.Id == warpId && pick-- == 0) {
				return target.Pos;
			}
		}
		return Vorn::Vector2f(-1.0f, -1.0f);
	}

	// Returns -1 for a tile that is no generator marker. The range check matters because a tile
	// read from a saved state may carry any index.
	std::int64_t EventMap::GeneratorIndexOf(const EventTile* tile) const noexcept
	{
		if (tile == nullptr || tile->Type != GeneratorEventMarker) {
			return -1;
		}
		const std::uint32_t index = readGeneratorIndex(tile->Params);
		return (index < _generators.size() ? std::int64_t(index) : -1);
	}

	// Leads from a pixel position back to the cell its event came from. An exact off-grid position
	// gives the slot, such as (20, 51) for event 120 on a map of 100 x 50 tiles; otherwise it is
	// the tile under the position.
	Vorn::Vector2i EventMap::GetOriginTile(const Vorn::Vector2i& pos, EventType eventType) const
	{
		const std::size_t mapCells = std::size_t(_width) * std::size_t(_height);
		for (std::size_t i = 0; i < _offGridPositions.size(); i++) {
			if (!(_offGridPositions[i] == pos)) {
				continue;
			}
			const EventTile* tile = Find(mapCells + i);
			const std::int64_t generator = GeneratorIndexOf(tile);
			bool qualifies;
			// Events may share a position, so the type decides between them. A generator's tile
			// holds only the marker, and its type is taken from the generator list.
			if (eventType != EventType::Empty) {
				qualifies = (tile != nullptr && (tile->Type == eventType || (generator >= 0 && _generators[std::size_t(generator)].Type == eventType)));
			} else {
				qualifies = (tile == nullptr || tile->Type == EventType::Empty || (generator >= 0 && _generators[std::size_t(generator)].Type == EventType::Empty));
			}
			if (qualifies) {
				return Vorn::Vector2i(std::int32_t(i % std::size_t(_width)), _height + std::int32_t(i / std::size_t(_width)));
			}
		}
		return Vorn::Vector2i(pos.X / 32, pos.Y / 32);
	}

	void EventMap::ActivateEventTile(const EventTile& tile, std::int32_t tx, std::int32_t ty, ActorState flags, std::int32_t z)
	{
		if (_levelHandler == nullptr) {
			return;
		}
		// Spawning may write event tiles and so move the tile array: work on a copy.
		const EventTile event = tile;
		Vorn::Vector2i pos(tx * 32 + 16, ty * 32 + 16);
		// A slot's row lies below the map and says nothing of where the event belongs, so its
		// pixel position comes from the list: slot (20, 51) is entry 120.
		if (ty >= _height && IsAcceptedCell(tx, ty)) {
			pos = _offGridPositions[std::size_t(ty - _height) * std::size_t(_width) + std::size_t(tx)];
		}
		std::shared_ptr<Actors::ActorBase> actor = _levelHandler->GetEventSpawner()->SpawnEventWithState(event.Type, event.Params,
			flags | event.Flags | ActorState::FromEventTile, Vorn::Vector3i(pos.X, pos.Y, z));
		// Null when the spawner made no actor for the event.
		if (actor != nullptr) {
			_levelHandler->AddActor(std::move(actor));
		}
	}

	void EventMap::DeactivateEvent(std::int32_t tx, std::int32_t ty)
	{
		EventTile* tile = GetEventTile(tx, ty);
		if (tile != nullptr && tile->Type != EventType::Empty) {
			tile->IsEventActive = 0;
		}
	}

	// The pointer goes into the generator list and holds only until a generator is added.
	EventMap::GeneratorInfo* EventMap::FindGenerator(std::int32_t tx, std::int32_t ty)
	{
		const std::int64_t index = GeneratorIndexOf(GetEventTile(tx, ty));
		return (index >= 0 ? &_generators[std::size_t(index)] : nullptr);
	}

	void EventMap::ResetGenerator(std::int32_t tx, std::int32_t ty)
	{
		// Only a generator's own tile names a generator: any other cell would reset generator 0.
		const std::int64_t index = GeneratorIndexOf(GetEventTile(tx, ty));
		if (index >= 0) {
			GeneratorInfo& generator = _generators[std::size_t(index)];
			generator.TimeLeft = 0.0f;
			generator.SpawnedActor.reset();
		}
	}

	// Copies just the active bits. Tiles are backed up later, when WriteEventTile first changes
	// them, so the backups of the previous checkpoint are dropped here.
	void EventMap::SaveCheckpoint()
	{
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_rows);
		if (_checkpointEventActive.size() != cells && !_checkpointEventActive.resize(cells)) {
			LOGE("Cannot allocate the checkpoint of {} event cells", cells);
		}
		// Goes by the size the bit set really has, which differs from the cell count when resizing
		// failed. RestoreCheckpoint takes cells beyond it as inactive.
		const std::uint64_t bits = _checkpointEventActive.size();
		for (std::uint64_t i = 0; i < bits; i++) {
			const EventTile* tile = Find(std::size_t(i));
			_checkpointEventActive.set(i, tile != nullptr && tile->IsEventActive != 0);
		}
		_backups.clear();
		_checkpointSaved = true;
	}

	// Returns the first cell from `from` on that has a tile, or `limit` when there is none before
	// it.
	std::uint64_t EventMap::NextTileCell(std::uint64_t from, std::uint64_t limit) const noexcept
	{
		// Without a layout the end is 0, so both loops are skipped and the limit is returned.
		const std::uint64_t end = (_layout != nullptr ? std::min(limit, _layoutCapacity) : 0);
		std::uint64_t i = from;
		// Sixteen cells at a time while they are all empty.
		constexpr std::uint64_t Block = 16;
		while (i + Block <= end) {
			// Sixteen 16-bit cells fill four 64-bit words. They are copied because the cells need
			// not be aligned for 64-bit access.
			std::uint64_t words[Block * sizeof(std::uint16_t) / sizeof(std::uint64_t)];
			std::memcpy(words, _layout.get() + i, sizeof(words));
			if ((words[0] | words[1] | words[2] | words[3]) != 0) {
				break;
			}
			i += Block;
		}
		// Finds the exact cell in the block that stopped the scan, and handles the last cells when
		// fewer than sixteen remain.
		for (; i < end; i++) {
			if (_layout[i] != 0) {
				return i;
			}
		}
		return limit;
	}

	// Walks cells and backups together in ascending order, puts backed-up tiles back and sets the
	// active bytes from the saved bits. With keepActors, events active at the checkpoint but not
	// now are spawned again; without it nothing is spawned here. The backups stay, so the same
	// checkpoint can be restored again.
	void EventMap::RestoreCheckpoint(bool keepActors)
	{
		const RefusalFold fold(*this);
		// A copy, because spawning may write event tiles, and that adds to _backups during the
		// walk.
		const Haxel::Containers::SmallVector<TileBackup, 0> backups(_backups);
		std::size_t k = 0;
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_rows);
		const std::uint64_t bits = _checkpointEventActive.size();

		auto restoreFrom = [](EventTile& tile, const TileBackup& backup) {
			tile.Flags = backup.Tile.Flags;
			tile.Type = backup.Tile.Type;
			std::memcpy(tile.Params, backup.Tile.Params, EventParameterSize);
		};

		for (std::uint64_t i = 0; i < cells; i++) {
			// A level is mostly cells without a tile or a backup: they are passed over in one scan.
			const std::uint64_t backupPos = (k < backups.size() ? backups[k].EventPos : cells);
			// The scan ends at the next backup, so a backed-up cell isn't passed over for having
			// no tile. From cell 10, with a backup at 40, a tile at 25 stops it there; with no
			// tile before 40 it stops at 40.
			i = NextTileCell(i, (backupPos >= i && backupPos < cells ? backupPos : cells));
			if (i >= cells) {
				break;
			}
			const bool hasBackup = (k < backups.size() && backups[k].EventPos == i);
			EventTile* tile = Find(std::size_t(i));
			if (tile == nullptr) {
				if (!hasBackup) {
					continue;
				}
				tile = Edit(std::size_t(i));
				if (tile == nullptr) {
					// The backup is given up but still stepped over: otherwise k would stay on a
					// passed cell and no later backup would match.
					k++;
					continue;
				}
			}

			if (i >= bits) {
				if (hasBackup) {
					restoreFrom(*tile, backups[k++]);
				}
				tile->IsEventActive = 0;
			} else if (_checkpointEventActive.test(i)) {
				// Read before the active byte is overwritten below. An event that is active now is
				// taken to have its actor already.
				const bool spawnNow = (keepActors && tile->IsEventActive == 0);
				if (hasBackup) {
					restoreFrom(*tile, backups[k++]);
				}
				// Set before spawning, which may move the tile array and leave `tile` pointing at
				// the old place.
				tile->IsEventActive = 1;
				if (spawnNow && tile->Type != EventType::Empty) {
					const std::int32_t tx = std::int32_t(i % std::uint64_t(_width));
					const std::int32_t ty = std::int32_t(i / std::uint64_t(_width));
					// Weather is set through the level handler and makes no actor. Generators are
					// left out of the spawning too; their timers are reset below.
					if (tile->Type == EventType::Weather) {
						if (_levelHandler != nullptr) {
							_levelHandler->SetWeather(WeatherType(tile->Params[0]), tile->Params[1]);
						}
					} else if (tile->Type != GeneratorEventMarker) {
						ActivateEventTile(*tile, tx, ty, ActorState::None, RestoredActorLayer);
					}
				}
			} else {
				if (hasBackup) {
					restoreFrom(*tile, backups[k++]);
				}
				tile->IsEventActive = 0;
			}
		}

		// Generators start over with no time left. With keepActors they keep the link to the actor
		// they spawned, which is still in the level.
		for (GeneratorInfo& generator : _generators) {
			generator.TimeLeft = 0.0f;
			if (!keepActors) {
				generator.SpawnedActor.reset();
			}
		}
	}
}
