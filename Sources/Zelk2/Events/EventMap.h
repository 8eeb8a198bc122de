#pragma once

// The event layer of a running level: at most one event tile per tile of the sprite layer, the
// events the level file places at free positions ("off-grid" events, kept in extra rows below the
// map), the generators, the player starts, the warp targets, and the per-tile state checkpoints
// save and restore. Actors query it; the level activates its tiles into actors through the spawner.

#include "Shared/Base/LogLines.h"
#include "Shared/Containers/Function.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Base/BitArray.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/EventType.h"

#include <cstdint>
#include <memory>

namespace Zelk2
{
	class ILevelHandler;
	struct LevelLoadOptions;
}

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Formats
{
	class LevelReader;
	class StateReader;
	struct EventRecord;
}

namespace Zelk2::Tiles
{
	class TileMap;
}

namespace Zelk2::Events
{
	/** What lies below the map's bottom row, from the level's flags. */
	enum class BottomMode : std::int32_t
	{
		/** The bottom row continues downwards. */
		Continue = 0,
		/** Falling below the map kills. */
		Pit = 1,
		/** Solid ground below the map. */
		Floor = 2,
	};

	/**
		Built while the level file is read (LoadEvents()), then owned by the level handler, which sets
		itself as the owner. Every operation taking tile coordinates accepts only cells of the map and
		of the off-grid slots that exist; others are ignored. Main thread.
	*/
	class EventMap
	{
	public:
		/** The most event tiles a map holds: cells store their 1-based index in 16 bits. */
		static constexpr std::size_t MaxEventTiles = 65535;

		/** The event of one cell. */
		struct EventTile
		{
			/** Added to the state of the actor made from this tile (from a level file only Illuminated). */
			Actors::ActorState Flags = Actors::ActorState::None;
			/** GeneratorEventMarker for a generator's tile. */
			EventType Type = EventType::Empty;
			/** 1 while the event is active: its actor exists or its effect was applied. */
			std::uint8_t IsEventActive = 0;
			/** A generator's tile holds its generator's index in bytes 0-3, little-endian. */
			std::uint8_t Params[EventParameterSize] = {};
		};

		/** An event that spawns its actor again and again. */
		struct GeneratorInfo
		{
			std::uint32_t EventPos = 0;
			EventType Type = EventType::Empty;
			std::uint8_t EventParams[EventParameterSize] = {};
			/** Seconds between spawns. */
			std::uint8_t Delay = 0;
			/** Frames until the next spawn. */
			float TimeLeft = 0.0f;
			std::shared_ptr<Actors::ActorBase> SpawnedActor;
		};

		struct PlayerStartInfo
		{
			/** Bit t - 1 for each player type t that may start here. */
			std::uint8_t PlayerTypeMask = 0;
			Vorn::Vector2f Pos;
		};

		struct WarpTargetInfo
		{
			std::uint16_t Id = 0;
			Vorn::Vector2f Pos;
		};

		/** A cell's tile as it was before its first change after the last checkpoint. */
		struct TileBackup
		{
			std::uint32_t EventPos = 0;
			EventTile Tile;
		};

		/** For a sprite layer of `width` × `height` tiles (0 × 0 without one); a map with no tile holds no events. */
		EventMap(std::int32_t width, std::int32_t height, BottomMode bottomMode);
		~EventMap();
		EventMap(const EventMap&) = delete;
		EventMap& operator=(const EventMap&) = delete;

		/**
			Allocates the layout and reads the event layer row by row, then the off-grid events. The
			layer is left as soon as the reader reports that the data has ended. A layout that cannot
			be allocated sets the allocation-failed flag and nothing is read.
		*/
		void LoadEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options);
		/** Reads the off-grid events and places each on its slot, on the tile under it, or among the starts and warp targets. */
		void LoadOffGridEvents(Formats::LevelReader& reader, Tiles::TileMap& tileMap, const LevelLoadOptions& options, std::uint8_t difficultyMask);

		/** The level that owns the map; the map reaches the spawner and adds actors through it. */
		void SetLevelHandler(ILevelHandler* levelHandler) noexcept
		{
			_levelHandler = levelHandler;
		}
		ILevelHandler* GetLevelHandler() const noexcept
		{
			return _levelHandler;
		}

		/**
			Writes the event of cell (tx, ty); `params` may be null (zeros). The active byte survives
			only an unchanged type. After a checkpoint, the cell's first change records a backup.
		*/
		void WriteEventTile(std::int32_t tx, std::int32_t ty, EventType eventType, Actors::ActorState flags, const std::uint8_t* params);
		/**
			The tile of cell `eventPos` (a cell index of the map or off-grid rows) to change, a zeroed one
			appended when the cell has none. Null when the map holds MaxEventTiles already: the write is
			dropped rather than given another cell's tile. Such refusals are told in one warning, "Too
			many event tiles", with their count: at the end of the load, checkpoint restore or saved
			state read that met them, or at once for a write outside those.
		*/
		EventTile* Edit(std::size_t eventPos);
		/** Records `tile` as the backup of `eventPos` unless that cell has one; the list stays sorted. */
		void AddTileBackup(std::uint32_t eventPos, const EventTile& tile);

		/** The event at pixel (x, y) of the map rows; `params` then points to its 16 bytes (zeros for an empty cell). */
		EventType GetEventByPosition(float x, float y, std::uint8_t** params);
		/** The same on tile coordinates. */
		EventType GetEventByTile(std::int32_t tx, std::int32_t ty, std::uint8_t** params);
		/** Visits the tiles of the map rows that hold an event, row by row, until the callback returns false. */
		void ForEachEvent(const Haxel::Containers::Function<bool(EventTile&, std::int32_t, std::int32_t)>& callback);
		/** Visits every cell of the map and off-grid rows that holds a tile, in cell order. */
		void ForEachLayoutTile(const Haxel::Containers::Function<void(const EventTile&)>& callback) const;

		/** A start for `playerType`, drawn from the shared generator among several; (-1, -1) when there is none. */
		Vorn::Vector2f GetSpawnPosition(Actors::PlayerType playerType);
		/** A target of warp `warpId`, drawn from the shared generator among several; (-1, -1) when there is none. */
		Vorn::Vector2f GetWarpTarget(std::uint32_t warpId);
		/** The cell an actor made for `eventType` at `pos` came from: an off-grid slot at exactly that position, else pos / 32. */
		Vorn::Vector2i GetOriginTile(const Vorn::Vector2i& pos, EventType eventType) const;

		/** Spawns the actor of `tile` at (tx, ty) on render layer `z` and adds it to the level; the caller marks the tile active. */
		void ActivateEventTile(const EventTile& tile, std::int32_t tx, std::int32_t ty, Actors::ActorState flags, std::int32_t z);
		/** Lets the event of (tx, ty) spawn again. */
		void DeactivateEvent(std::int32_t tx, std::int32_t ty);
		/** The generator whose tile is (tx, ty); null for any other cell. */
		GeneratorInfo* FindGenerator(std::int32_t tx, std::int32_t ty);
		/** Lets the generator of (tx, ty) spawn a new actor at once. */
		void ResetGenerator(std::int32_t tx, std::int32_t ty);

		/** Remembers which events are active; from now on changed tiles keep a backup. */
		void SaveCheckpoint();
		/**
			Brings back the tiles changed since SaveCheckpoint() and the active bytes it saw. With
			`keepActors`, events active then but not now spawn at once.
		*/
		void RestoreCheckpoint(bool keepActors);

		// Saved states (EventMap.Snapshot.cpp). A reader fails, with the reason logged, for a layout of
		// another size or a damaged state; tiles of unknown types are skipped.

		/** The event section of a level state: every tile with its active byte, the generators' timers, the checkpoint. */
		void SerializeSnapshotToStream(Haxel::IO::Stream& dest);
		bool InitializeSnapshotFromStream(Formats::StateReader& src);
		/** The resume file's event layout: every cell's type, flags and parameters, as it was at the checkpoint. */
		void SerializeResumableToStream(Haxel::IO::Stream& dest);
		bool InitializeFromStream(Formats::StateReader& src);
		/** The resume file's active bits: one per cell, those of the checkpoint when there is one. */
		void SerializeActiveStateToStream(Haxel::IO::Stream& dest);
		bool InitializeActiveStateFromStream(Formats::StateReader& src);

		/** Width and height in tiles: the sprite layer's. */
		std::int32_t GetWidth() const noexcept
		{
			return _width;
		}
		std::int32_t GetHeight() const noexcept
		{
			return _height;
		}
		/** The map rows and the off-grid rows. */
		std::int32_t GetRows() const noexcept
		{
			return _rows;
		}
		BottomMode GetBottomMode() const noexcept
		{
			return _bottomMode;
		}
		/** What lies below the map from now on; a multiplayer client leaves the pit's kills to the server. */
		void SetBottomMode(BottomMode mode) noexcept
		{
			_bottomMode = mode;
		}
		/** How many off-grid slots exist. */
		std::size_t GetOffGridCount() const noexcept
		{
			return _offGridPositions.size();
		}
		/** The pixel position of off-grid slot `index`. */
		Vorn::Vector2i GetOffGridPosition(std::size_t index) const noexcept
		{
			return _offGridPositions[index];
		}
		/** The tile of cell (tx, ty), or null for an empty or refused cell. */
		EventTile* GetEventTile(std::int32_t tx, std::int32_t ty)
		{
			// Inline: the level asks for its generators' cells and its off-grid events' every frame.
			return (IsAcceptedCell(tx, ty) ? Find(std::size_t(ty) * std::size_t(_width) + std::size_t(tx)) : nullptr);
		}
		/**
			Calls `callback(EventTile& tile, std::int32_t tx, std::int32_t ty)` for every cell of the map
			rows in the rectangle from (left, top) to (right, bottom), edges included and cut to the map,
			whose tile is neither active nor empty: row by row from the top, each from the left. The
			callback may change the map (activate its tile, write tiles, grow the lists); every cell after
			it is read anew.
		*/
		template<class Callback>
		void ForEachInactiveTile(std::int32_t left, std::int32_t top, std::int32_t right, std::int32_t bottom, Callback&& callback)
		{
			// The active region walks every cell of its spawn boxes each frame: one read of the layout a
			// cell, no check of the cell's place.
			left = (left > 0 ? left : 0);
			top = (top > 0 ? top : 0);
			right = (right < _width - 1 ? right : _width - 1);
			bottom = (bottom < _height - 1 ? bottom : _height - 1);
			const std::uint16_t* layout = _layout.get();
			std::uint64_t capacity = (layout != nullptr ? _layoutCapacity : 0);
			for (std::int32_t ty = top; ty <= bottom; ty++) {
				const std::uint64_t rowStart = std::uint64_t(ty) * std::uint64_t(_width);
				for (std::int32_t tx = left; tx <= right; tx++) {
					const std::uint64_t pos = rowStart + std::uint64_t(tx);
					if (pos >= capacity) {
						return;
					}
					const std::uint16_t index = layout[pos];
					if (index == 0) {
						continue;
					}
					EventTile& tile = _tiles[index - 1];
					if (tile.IsEventActive == 0 && tile.Type != EventType::Empty) {
						callback(tile, tx, ty);
						layout = _layout.get();
						capacity = (layout != nullptr ? _layoutCapacity : 0);
					}
				}
			}
		}
		std::size_t GetEventTileCount() const noexcept
		{
			return _tiles.size();
		}
		Haxel::Containers::SmallVectorImpl<GeneratorInfo>& GetGenerators() noexcept
		{
			return _generators;
		}
		Haxel::Containers::ArrayView<const PlayerStartInfo> GetPlayerStarts() const noexcept
		{
			return Haxel::Containers::ArrayView<const PlayerStartInfo>(_playerStarts.data(), _playerStarts.size());
		}
		Haxel::Containers::ArrayView<const WarpTargetInfo> GetWarpTargets() const noexcept
		{
			return Haxel::Containers::ArrayView<const WarpTargetInfo>(_warpTargets.data(), _warpTargets.size());
		}
		Haxel::Containers::ArrayView<const TileBackup> GetTileBackups() const noexcept
		{
			return Haxel::Containers::ArrayView<const TileBackup>(_backups.data(), _backups.size());
		}
		bool HasAllocationFailed() const noexcept
		{
			return _allocationFailed;
		}

	private:
		/** Whether (tx, ty) is a cell of the map or of an existing off-grid slot. */
		bool IsAcceptedCell(std::int32_t tx, std::int32_t ty) const noexcept
		{
			if (tx < 0 || ty < 0 || tx >= _width || ty >= _rows) {
				return false;
			}
			return ty < _height || std::uint64_t(ty - _height) * std::uint64_t(_width) + std::uint64_t(tx) < _offGridPositions.size();
		}
		/** The tile of cell `eventPos`, or null when it has none. */
		const EventTile* Find(std::size_t eventPos) const noexcept
		{
			if (_layout == nullptr || eventPos >= _layoutCapacity) {
				return nullptr;
			}
			const std::uint16_t index = _layout[eventPos];
			return (index != 0 ? &_tiles[index - 1] : nullptr);
		}
		EventTile* Find(std::size_t eventPos) noexcept
		{
			return const_cast<EventTile*>(static_cast<const EventMap*>(this)->Find(eventPos));
		}
		/** The first cell in [from, limit) that has a tile, or `limit` when none has. */
		std::uint64_t NextTileCell(std::uint64_t from, std::uint64_t limit) const noexcept;
		/** Whether a saved layout of `count` cells fits this map: with or without its off-grid rows. */
		bool AcceptsCellCount(std::int32_t count) const noexcept;
		/** Writes a saved tile into cell `cell`, keeping the cell's active byte unless `withActive`. */
		void StoreSavedTile(std::uint64_t cell, const EventTile& saved, bool withActive);
		/** Places one record of the event layer on map tile (tx, ty). */
		void ApplyEvent(std::int32_t tx, std::int32_t ty, const Formats::EventRecord& event, Tiles::TileMap& tileMap);
		/** Appends a generator of `event` for cell (tx, ty) and writes its marker tile there. */
		void AddGenerator(std::int32_t tx, std::int32_t ty, const Formats::EventRecord& event, const std::uint8_t* params);
		/** The generator index a generator's tile holds, or -1 for any other tile. */
		std::int64_t GeneratorIndexOf(const EventTile* tile) const noexcept;
		/** Whether an event with `flags` exists at this difficulty and with these options. */
		static bool IsIncluded(std::uint8_t flags, const LevelLoadOptions& options, std::uint8_t difficultyMask) noexcept;
		/** Logs the tiles Edit() refused since the last report, in one line, and forgets them. */
		void ReportRefusedTiles();
		/**
			While one lives (a load, a checkpoint restore, a saved state read), Edit()'s refusals wait, and
			the outermost one tells them in one line at its end, however the loop ends.
		*/
		class RefusalFold
		{
		public:
			explicit RefusalFold(EventMap& map) noexcept : _map(map), _outer(!map._foldingRefusals)
			{
				map._foldingRefusals = true;
			}
			~RefusalFold()
			{
				if (_outer) {
					_map._foldingRefusals = false;
					_map.ReportRefusedTiles();
				}
			}
			RefusalFold(const RefusalFold&) = delete;
			RefusalFold& operator=(const RefusalFold&) = delete;

		private:
			EventMap& _map;
			bool _outer;
		};

		ILevelHandler* _levelHandler;
		std::int32_t _width;
		std::int32_t _height;
		BottomMode _bottomMode;
		/** _width × _rows cells, row by row: 0 for no tile, else the tile's 1-based index. */
		std::unique_ptr<std::uint16_t[]> _layout;
		Haxel::Containers::SmallVector<EventTile, 0> _tiles;
		std::uint64_t _layoutCapacity;
		bool _allocationFailed;
		/** Set while a RefusalFold lives: Edit()'s refusals wait for its end to be told. */
		bool _foldingRefusals;
		/** The cells Edit() found no room for, not reported yet. */
		Haxel::RefusalTally _refusedTiles;
		/** Sorted by cell. */
		Haxel::Containers::SmallVector<TileBackup, 0> _backups;
		/** One bit per cell: its active byte at the last checkpoint. */
		Vorn::BitArray _checkpointEventActive;
		bool _checkpointSaved;
		Haxel::Containers::SmallVector<GeneratorInfo, 0> _generators;
		Haxel::Containers::SmallVector<PlayerStartInfo, 0> _playerStarts;
		Haxel::Containers::SmallVector<WarpTargetInfo, 0> _warpTargets;
		Haxel::Containers::SmallVector<Vorn::Vector2i, 0> _offGridPositions;
		std::int32_t _rows;
	};
}
