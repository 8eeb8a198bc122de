// The event map's part of saved states: the event section of a level state (every event tile with
// its active byte, the generators' timers and the checkpoint), and the resume file's event layout
// and active bits. What is read back may be damaged: counts are compared with the layout and with
// the bytes left, and every tile is checked before the spawner and the generators index with it.

#include "Zelk2/Events/EventMap.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Formats/StateReader.h"

#include <cstring>

using Zelk2::Actors::ActorState;

namespace Zelk2::Events
{
	namespace
	{
		/** The state bits an event tile may hand to its actor: those a level file gives. */
		constexpr ActorState StoredTileFlagsMask = ActorState::Illuminated;
		/** The smallest tile record of a level state: three one-byte numbers, the active byte and the parameters. */
		constexpr std::uint64_t SnapshotTileRecordSize = 3 + 1 + EventParameterSize;

		// Nothing in the stream tells whether the active byte is there, so readTile has to be
		// called with the same withActive.
		void writeTile(Haxel::IO::Stream& dest, const EventMap::EventTile& tile, bool withActive)
		{
			dest.WriteVariableUint32(std::uint32_t(tile.Type));
			dest.WriteVariableUint32(std::uint32_t(tile.Flags));
			if (withActive) {
				dest.WriteValue<std::uint8_t>(tile.IsEventActive);
			}
			dest.Write(tile.Params, EventParameterSize);
		}

		/** A tile of a saved state; false when the bytes ran out or the type is none this map knows. */
		bool readTile(Formats::StateReader& src, EventMap::EventTile& tile, bool withActive)
		{
			// The whole record is read before anything is judged. An unknown type therefore
			// returns false with the source still valid and standing at the next record, and the
			// caller can skip that one tile and go on.
			const std::uint32_t type = src.ReadVariableUint32();
			const std::uint32_t flags = src.ReadVariableUint32();
			tile.IsEventActive = (withActive ? (src.Read<std::uint8_t>() != 0 ? 1 : 0) : 0);
			src.ReadBytes(tile.Params, EventParameterSize);
			if (!src.IsValid()) {
				return false;
			}
			tile.Type = EventType(type);
			// Bits outside the mask are dropped, so a saved state can give an actor no more than a
			// level file could.
			tile.Flags = ActorState(flags) & StoredTileFlagsMask;
			// The range is tested on the 32-bit number, not on the narrowed type: 0x10005 cut to
			// 16 bits would pass for type 5.
			return type < EventTypeCount || EventType(type) == GeneratorEventMarker;
		}

		/** Bits of `cells` cells, eight to a byte from bit 0. */
		template<class Bit>
		void writeBits(Haxel::IO::Stream& dest, std::uint64_t cells, Bit&& bit)
		{
			// A byte goes out after its eighth bit or after the last cell. Ten cells give two
			// bytes, the second with bits 2 to 7 zero, which matches the (cells + 7) / 8 bytes the
			// readers expect; no cells give no bytes.
			std::uint8_t byte = 0;
			for (std::uint64_t i = 0; i < cells; i++) {
				if (bit(i)) {
					byte |= std::uint8_t(1u << (i % 8));
				}
				if (i % 8 == 7 || i + 1 == cells) {
					dest.WriteValue<std::uint8_t>(byte);
					byte = 0;
				}
			}
		}
	}

	// Two counts fit: the layout with its off-grid rows and the map alone. A map of 100 x 50 tiles
	// with one off-grid row accepts 5100 and 5000. The accepted count is thus at most the layout's
	// size, but may be smaller.
	bool EventMap::AcceptsCellCount(std::int32_t count) const noexcept
	{
		const std::int64_t withRows = std::int64_t(_width) * std::int64_t(_rows);
		const std::int64_t mapOnly = std::int64_t(_width) * std::int64_t(_height);
		return std::int64_t(count) == withRows || std::int64_t(count) == mapOnly;
	}

	// Overwrites the cell's tile, adding one when the cell has none. When Edit refuses, because
	// the tile table is full, the saved tile is dropped.
	void EventMap::StoreSavedTile(std::uint64_t cell, const EventTile& saved, bool withActive)
	{
		EventTile* tile = Edit(std::size_t(cell));
		if (tile == nullptr) {
			return;
		}
		// Without a stored active byte, saved.IsEventActive is only the 0 that readTile filled in,
		// so the tile keeps its own.
		const std::uint8_t active = tile->IsEventActive;
		*tile = saved;
		if (!withActive) {
			tile->IsEventActive = active;
		}
	}

	// Writes only the cells that have a tile, each with its cell number, then the generator timers
	// and the checkpoint. InitializeSnapshotFromStream reads the same order.
	void EventMap::SerializeSnapshotToStream(Haxel::IO::Stream& dest)
	{
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_rows);
		dest.WriteVariableInt32(std::int32_t(cells));
		// The count stands before the records, so the cells are walked twice.
		std::uint32_t count = 0;
		for (std::uint64_t i = 0; i < cells; i++) {
			count += (Find(std::size_t(i)) != nullptr ? 1 : 0);
		}
		dest.WriteVariableUint32(count);
		for (std::uint64_t i = 0; i < cells; i++) {
			if (const EventTile* tile = Find(std::size_t(i))) {
				dest.WriteVariableUint32(std::uint32_t(i));
				writeTile(dest, *tile, true);
			}
		}
		dest.WriteVariableUint32(std::uint32_t(_generators.size()));
		for (const GeneratorInfo& generator : _generators) {
			dest.WriteValue<float>(generator.TimeLeft);
		}
		dest.WriteValue<std::uint8_t>(_checkpointSaved ? 1 : 0);
		if (_checkpointSaved) {
			writeBits(dest, cells, [this](std::uint64_t i) { return _checkpointEventActive.test(i); });
			dest.WriteVariableUint32(std::uint32_t(_backups.size()));
			for (const TileBackup& backup : _backups) {
				dest.WriteVariableUint32(backup.EventPos);
				writeTile(dest, backup.Tile, true);
			}
		}
	}

	// Tiles are applied as they are read: cells the state doesn't name keep what the map holds,
	// and a failure further on returns false with the earlier tiles already stored.
	bool EventMap::InitializeSnapshotFromStream(Formats::StateReader& src)
	{
		const std::int32_t cells = src.ReadVariableInt32();
		if (!src.IsValid()) {
			return false;
		}
		if (!AcceptsCellCount(cells)) {
			LOGE("Layout size mismatch ({} != {})", cells, std::int64_t(_width) * std::int64_t(_rows));
			return false;
		}
		const std::uint64_t layoutCells = std::uint64_t(_width) * std::uint64_t(_rows);
		// While this lives, tiles refused for lack of room are counted instead of logged one by
		// one.
		const RefusalFold fold(*this);
		const std::uint32_t count = src.ReadVariableUint32();
		// A tile record takes at least 3 + 1 + 16 = 20 bytes, so a count of 1000 needs 20000 bytes
		// left. A damaged count is thus turned away before the loop runs.
		if (!src.IsValid() || count > std::uint32_t(cells) || !src.CanHold(count, SnapshotTileRecordSize)) {
			LOGE("Saved event map state is damaged");
			return false;
		}
		for (std::uint32_t k = 0; k < count; k++) {
			const std::uint32_t cell = src.ReadVariableUint32();
			EventTile tile;
			const bool known = readTile(src, tile, true);
			// Tested before `known`, which is false for both a short source and an unknown type:
			// the first ends the reading, the second skips one tile.
			if (!src.IsValid()) {
				LOGE("Saved event map state is damaged");
				return false;
			}
			if (known && cell < layoutCells) {
				StoreSavedTile(cell, tile, true);
			}
		}

		const std::uint32_t generators = src.ReadVariableUint32();
		if (!src.IsValid() || !src.CanHold(generators, sizeof(float))) {
			LOGE("Saved event map state is damaged");
			return false;
		}
		for (std::uint32_t k = 0; k < generators; k++) {
			const float timeLeft = src.Read<float>();
			// Timers beyond the map's own generators are still read, so that the source stands at
			// the checkpoint flag afterwards.
			if (k < _generators.size()) {
				// A NaN differs from itself and becomes 0. The link to the spawned actor is
				// dropped along with the old timer.
				_generators[k].TimeLeft = (timeLeft == timeLeft ? timeLeft : 0.0f);
				_generators[k].SpawnedActor.reset();
			}
		}

		const std::uint8_t hasCheckpoint = src.Read<std::uint8_t>();
		if (!src.IsValid()) {
			return false;
		}
		_checkpointSaved = (hasCheckpoint != 0);
		// Backups belong to the checkpoint being replaced, so they go even when the state has
		// none.
		_backups.clear();
		if (_checkpointSaved) {
			if (_checkpointEventActive.size() != layoutCells && !_checkpointEventActive.resize(layoutCells)) {
				LOGE("Cannot allocate the checkpoint of {} event cells", layoutCells);
				return false;
			}
			// Sized by the saved count, not by the layout. 5100 cells take 638 bytes, and the
			// inner loop's second condition passes over the last 4 bits, which stand for no cell.
			const std::uint64_t bytes = (std::uint64_t(cells) + 7) / 8;
			if (!src.CanHold(bytes, 1)) {
				return false;
			}
			for (std::uint64_t b = 0; b < bytes; b++) {
				const std::uint8_t byte = src.Read<std::uint8_t>();
				for (std::uint64_t bit = 0; bit < 8 && b * 8 + bit < std::uint64_t(cells); bit++) {
					_checkpointEventActive.set(b * 8 + bit, (byte & (1u << bit)) != 0);
				}
			}
			const std::uint32_t backups = src.ReadVariableUint32();
			if (!src.IsValid() || backups > std::uint32_t(cells) || !src.CanHold(backups, SnapshotTileRecordSize)) {
				LOGE("Saved event map state is damaged");
				return false;
			}
			for (std::uint32_t k = 0; k < backups; k++) {
				TileBackup backup;
				backup.EventPos = src.ReadVariableUint32();
				const bool known = readTile(src, backup.Tile, true);
				if (!src.IsValid()) {
					return false;
				}
				// Kept sorted and within the layout: the checkpoint's restore walks both in cell order.
				if (known && backup.EventPos < layoutCells && (_backups.empty() || _backups.back().EventPos < backup.EventPos)) {
					_backups.push_back(backup);
				}
			}
		}
		return true;
	}

	// Writes each cell in order, those without a tile as an empty one, so no cell numbers are
	// needed. The active bytes are left out; SerializeActiveStateToStream writes them as bits.
	void EventMap::SerializeResumableToStream(Haxel::IO::Stream& dest)
	{
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_rows);
		dest.WriteVariableInt32(std::int32_t(cells));
		// Backups and cells both ascend, so this index only moves forward and one pass is enough.
		std::size_t nextBackup = 0;
		const EventTile empty;
		for (std::uint64_t i = 0; i < cells; i++) {
			const EventTile* tile = Find(std::size_t(i));
			// A tile changed since the checkpoint is written as it was there.
			while (nextBackup < _backups.size() && _backups[nextBackup].EventPos < i) {
				nextBackup++;
			}
			if (_checkpointSaved && nextBackup < _backups.size() && _backups[nextBackup].EventPos == i) {
				tile = &_backups[nextBackup].Tile;
			}
			writeTile(dest, tile != nullptr ? *tile : empty, false);
		}
	}

	// Restores types, flags and parameters but leaves the active bytes alone. It has to run before
	// InitializeActiveStateFromStream, which can mark only cells that have a tile by then.
	bool EventMap::InitializeFromStream(Formats::StateReader& src)
	{
		const std::int32_t cells = src.ReadVariableInt32();
		if (!src.IsValid()) {
			return false;
		}
		if (!AcceptsCellCount(cells)) {
			HX_LOG_AT(Assert, "Layout size mismatch");
			return false;
		}
		const std::uint64_t layoutCells = std::uint64_t(_width) * std::uint64_t(_rows);
		const RefusalFold fold(*this);
		for (std::uint64_t i = 0; i < std::uint64_t(cells); i++) {
			EventTile saved;
			const bool known = readTile(src, saved, false);
			if (!src.IsValid()) {
				LOGE("Saved event layout is damaged");
				return false;
			}
			if (!known || i >= layoutCells) {
				continue;
			}
			// An empty saved cell clears the tile that is there, but adds none: StoreSavedTile
			// would spend a place of the limited tile table on each empty cell.
			if (saved.Type == EventType::Empty) {
				if (EventTile* tile = Find(std::size_t(i))) {
					tile->Type = EventType::Empty;
					tile->Flags = saved.Flags;
					std::memcpy(tile->Params, saved.Params, EventParameterSize);
				}
			} else {
				StoreSavedTile(i, saved, false);
			}
		}
		return true;
	}

	// With a checkpoint the bits are those saved at it, not the current ones, to agree with the
	// tiles that SerializeResumableToStream writes as they were there.
	void EventMap::SerializeActiveStateToStream(Haxel::IO::Stream& dest)
	{
		const std::uint64_t cells = std::uint64_t(_width) * std::uint64_t(_rows);
		dest.WriteVariableInt32(std::int32_t(cells));
		writeBits(dest, cells, [this](std::uint64_t i) {
			if (_checkpointSaved) {
				return _checkpointEventActive.test(i);
			}
			const EventTile* tile = Find(std::size_t(i));
			return tile != nullptr && tile->IsEventActive != 0;
		});
	}

	bool EventMap::InitializeActiveStateFromStream(Formats::StateReader& src)
	{
		const std::int32_t cells = src.ReadVariableInt32();
		if (!src.IsValid()) {
			return false;
		}
		if (!AcceptsCellCount(cells)) {
			HX_LOG_AT(Assert, "Layout size mismatch");
			return false;
		}
		const std::uint64_t bytes = (std::uint64_t(cells) + 7) / 8;
		// Checked before the first byte is applied, so a source that is too short changes no tile.
		if (!src.CanHold(bytes, 1)) {
			src.Fail();
			return false;
		}
		for (std::uint64_t b = 0; b < bytes; b++) {
			const std::uint8_t byte = src.Read<std::uint8_t>();
			for (std::uint64_t bit = 0; bit < 8 && b * 8 + bit < std::uint64_t(cells); bit++) {
				// A cell without a tile has nowhere to keep the bit, and it is dropped.
				if (EventTile* tile = Find(std::size_t(b * 8 + bit))) {
					tile->IsEventActive = ((byte & (1u << bit)) != 0 ? 1 : 0);
				}
			}
		}
		return src.IsValid();
	}
}
