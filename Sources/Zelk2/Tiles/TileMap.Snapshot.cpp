// The tile map's part of a level state: the sprite layer's tiles that carry destruction state or a
// checkpoint copy, the triggers, the collapsing tiles and the checkpoint. A level state read back may
// be damaged: every tile is checked before later code indexes tile sets and animations with it.

#include "Zelk2/Tiles/TileMap.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Formats/StateReader.h"

#include <algorithm>
#include <new>

namespace Zelk2::Tiles
{
	namespace
	{
		/** The bytes of the trigger bits: one bit per trigger. */
		constexpr std::uint32_t TriggerBytes = (TileMap::TriggerCount - 1) / 8 + 1;

		// Bits past the end of `bits` are written as 0, so the block is TriggerBytes long whatever
		// the array's size. Trigger 10, for example, lands in byte 1 as bit 2 (value 4).
		void writeTriggerBits(Haxel::IO::Stream& dest, const Vorn::BitArray& bits)
		{
			// Must start zeroed: the loop only ORs bits in.
			std::uint8_t bytes[TriggerBytes] = {};
			for (std::int32_t i = 0; i < TileMap::TriggerCount; i++) {
				if (std::uint64_t(i) < bits.size() && bits.test(std::uint64_t(i))) {
					bytes[i / 8] |= std::uint8_t(1u << (i % 8));
				}
			}
			dest.Write(bytes, sizeof(bytes));
		}

		// Reverses writeTriggerBits. Bits are cleared as well as set, so nothing of the earlier
		// state remains below TriggerCount. `bytes` must hold TriggerBytes bytes; the array is not
		// resized, and triggers it has no room for are dropped.
		void applyTriggerBits(Vorn::BitArray& bits, const std::uint8_t* bytes)
		{
			for (std::int32_t i = 0; i < TileMap::TriggerCount; i++) {
				if (std::uint64_t(i) < bits.size()) {
					bits.set(std::uint64_t(i), (bytes[i / 8] & (1u << (i % 8))) != 0);
				}
			}
		}
	}

	// Writes 12 bytes: four 16-bit values, then four single bytes. Order and widths must match
	// ReadLayerTile, and the reader's TileRecordSize counts on the total.
	void WriteLayerTile(Haxel::IO::Stream& dest, const LayerTile& tile)
	{
		dest.WriteValue<std::uint16_t>(tile.TileId);
		dest.WriteValue<std::uint16_t>(tile.TileParams);
		dest.WriteValue<std::int16_t>(tile.DestructAnimation);
		dest.WriteValue<std::int16_t>(tile.DestructFrameIndex);
		const std::uint8_t rest[] = {tile.Flags, tile.Alpha, tile.HangType, std::uint8_t(tile.DestructType)};
		dest.Write(rest, sizeof(rest));
	}

	// Validity is asked once, after the last field, so `tile` is overwritten even when this
	// returns false and must then be discarded. Values are taken as they come, including unknown
	// destruct bits; judging them is left to IsRestorableTile.
	bool ReadLayerTile(Formats::StateReader& src, LayerTile& tile)
	{
		tile.TileId = src.Read<std::uint16_t>();
		tile.TileParams = src.Read<std::uint16_t>();
		tile.DestructAnimation = src.Read<std::int16_t>();
		tile.DestructFrameIndex = src.Read<std::int16_t>();
		std::uint8_t rest[4] = {};
		src.ReadBytes(rest, sizeof(rest));
		tile.Flags = rest[0];
		tile.Alpha = rest[1];
		tile.HangType = rest[2];
		tile.DestructType = TileDestructType(rest[3]);
		return src.IsValid();
	}

	bool TileMap::IsRestorableTile(const LayerTile& tile) const noexcept
	{
		// The end of the furthest tile set part: parts at 0 with 100 tiles and at 100 with 50 give
		// 150. Negative values are raised to 0 before the cast, since -1 would become a huge
		// unsigned bound.
		std::uint32_t staticTiles = 0;
		for (const TileSetPart& part : _tileSets) {
			staticTiles = std::max(staticTiles, std::uint32_t(std::max(part.Offset, 0)) + std::uint32_t(std::max(part.Count, 0)));
		}
		// The lower bound is tested before the subtraction, which would otherwise wrap for smaller
		// ids.
		auto isKnownTile = [&](std::uint32_t id) {
			return id < staticTiles || (id >= _animatedTilesOffset && id - _animatedTilesOffset < _animatedTiles.size());
		};
		if (!isKnownTile(tile.TileId) || tile.HangType > 2) {
			return false;
		}
		constexpr std::uint8_t KnownDestructTypes = std::uint8_t(TileDestructType::Weapon | TileDestructType::Speed | TileDestructType::Collapse |
			TileDestructType::Special | TileDestructType::Trigger);
		// Combinations of the known types pass; a single bit outside them refuses the tile.
		if ((std::uint8_t(tile.DestructType) & ~KnownDestructTypes) != 0) {
			return false;
		}
		// -1 goes with every destruct type, while other negative values pass only with None: -2
		// with Weapon is refused. No frame is checked on this path.
		if (tile.DestructAnimation < 0) {
			return tile.DestructAnimation == -1 || tile.DestructType == TileDestructType::None;
		}
		if (!isKnownTile(std::uint32_t(tile.DestructAnimation))) {
			return false;
		}
		const std::int32_t frames = GetDestructFrameCount(tile);
		// A static destructible tile is intact (0) or destroyed (1); an animated one shows one of its frames.
		return tile.DestructFrameIndex >= 0 && tile.DestructFrameIndex < std::max(frames, 2);
	}

	// The sections carry no tags, so their order is the format and InitializeSnapshotFromStream
	// must read them in the same one. Without a sprite layer, -1 is the whole output, and the
	// reader stops at the same point.
	void TileMap::SerializeSnapshotToStream(Haxel::IO::Stream& dest)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			dest.WriteVariableInt32(-1);
			return;
		}
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		const std::uint64_t cells = std::uint64_t(layer.Width) * std::uint64_t(layer.Height);
		dest.WriteVariableInt32(std::int32_t(cells));

		// The tiles with destruction state, or with a checkpoint copy, in index order; the checkpoint list is sorted too.
		Haxel::Containers::SmallVector<std::uint32_t, 0> written;
		if (!layer.IsCompact && layer.TilePages != nullptr) {
			// Position in the sorted checkpoint list, moved along with `i` so that both are walked
			// just once. With saved indices 3 and 9, it passes the first entry at i = 4 and
			// matches again at i = 9.
			std::size_t nextSaved = 0;
			for (std::uint64_t i = 0; i < layer.TileCount; i++) {
				const std::unique_ptr<LayerTile[]>& page = layer.TilePages[i / TileMapLayer::TilesPerPage];
				while (nextSaved < _checkpointTiles.size() && _checkpointTiles[nextSaved].Index < i) {
					nextSaved++;
				}
				const bool isCheckpointTile = (nextSaved < _checkpointTiles.size() && _checkpointTiles[nextSaved].Index == i);
				if (page == nullptr) {
					continue;
				}
				const LayerTile& tile = page[i % TileMapLayer::TilesPerPage];
				// A checkpoint tile is written even when it has no destruction state left: the
				// reader changes only tiles that have a record, so the live tile would otherwise
				// keep its freshly loaded value.
				if (tile.DestructAnimation >= 0 || tile.DestructType != TileDestructType::None || isCheckpointTile) {
					written.push_back(std::uint32_t(i));
				}
			}
		}
		dest.WriteVariableUint32(std::uint32_t(written.size()));
		for (std::uint32_t index : written) {
			dest.WriteVariableUint32(index);
			WriteLayerTile(dest, layer.TilePages[index / TileMapLayer::TilesPerPage][index % TileMapLayer::TilesPerPage]);
		}

		dest.WriteVariableUint32(TriggerBytes);
		writeTriggerBits(dest, _triggerState);

		dest.WriteVariableUint32(std::uint32_t(_collapsingTiles.size()));
		for (const Vorn::Vector2i& position : _collapsingTiles) {
			dest.WriteVariableInt32(position.X);
			dest.WriteVariableInt32(position.Y);
		}
		dest.WriteValue<float>(_collapseTimer);

		dest.WriteValue<std::uint8_t>(_hasCheckpoint ? 1 : 0);
		if (_hasCheckpoint) {
			dest.WriteVariableUint32(std::uint32_t(_checkpointTiles.size()));
			for (const CheckpointTile& saved : _checkpointTiles) {
				dest.WriteVariableUint32(saved.Index);
				WriteLayerTile(dest, saved.Tile);
			}
			// No length precedes these bits; the one written before the live trigger bits covers
			// both blocks.
			writeTriggerBits(dest, _checkpointTriggerState);
		}
	}

	// State is applied while it is read, so a false result can follow after tiles, triggers or the
	// collapse list have already changed.
	bool TileMap::InitializeSnapshotFromStream(Formats::StateReader& src)
	{
		const std::int32_t count = src.ReadVariableInt32();
		if (!src.IsValid()) {
			return false;
		}
		TileMapLayer* layer = (_spriteLayerIndex != NoSpriteLayer ? &_layers[std::size_t(_spriteLayerIndex)] : nullptr);
		// The -1 for a missing layer equals the writer's marker, so one comparison covers both
		// cases.
		const std::int64_t expected = (layer != nullptr ? std::int64_t(layer->Width) * std::int64_t(layer->Height) : -1);
		if (std::int64_t(count) != expected) {
			LOGE("Layout size mismatch ({} != {})", count, expected);
			return false;
		}
		if (layer == nullptr) {
			return true;
		}

		// A record is at least a one-byte index and a 12-byte tile.
		constexpr std::uint64_t TileRecordSize = 1 + 12;
		const std::uint32_t tileCount = src.ReadVariableUint32();
		// Limits the loop before it starts: no more records than cells, and 100 records need at
		// least 1300 bytes.
		if (!src.IsValid() || tileCount > std::uint32_t(count) || !src.CanHold(tileCount, TileRecordSize)) {
			LOGE("Saved tile map state is damaged");
			return false;
		}
		for (std::uint32_t k = 0; k < tileCount; k++) {
			const std::uint32_t index = src.ReadVariableUint32();
			LayerTile tile;
			if (!Tiles::ReadLayerTile(src, tile)) {
				LOGE("Saved tile map state is damaged");
				return false;
			}
			// The record has been consumed whole by now, so skipping it leaves the stream at the
			// next one. Only a failed read ends the restore.
			if (index >= std::uint32_t(count) || !IsRestorableTile(tile)) {
				LOGW("Saved tile {} is not valid in this level and is left as it is", index);
				continue;
			}
			if (layer->IsCompact || layer->TilePages == nullptr) {
				continue;
			}
			std::unique_ptr<LayerTile[]>& page = layer->TilePages[index / TileMapLayer::TilesPerPage];
			if (page == nullptr) {
				const std::uint64_t firstOfPage = std::uint64_t(index / TileMapLayer::TilesPerPage) * TileMapLayer::TilesPerPage;
				// The last page can be shorter. If pages held 256 tiles, a layer of 600 would have
				// a third page starting at 512 with 88 tiles.
				const std::size_t size = std::size_t(std::min<std::uint64_t>(TileMapLayer::TilesPerPage, layer->TileCount - firstOfPage));
				page.reset(new (std::nothrow) LayerTile[size]);
				if (page == nullptr) {
					LOGE("Cannot allocate the saved tiles");
					return false;
				}
				// Only one cell receives the saved tile below; the others on the new page need a
				// defined value.
				std::fill(page.get(), page.get() + size, EmptyLayerTile);
			}
			page[index % TileMapLayer::TilesPerPage] = tile;
		}

		const std::uint32_t triggerBytes = src.ReadVariableUint32();
		// Must match exactly, as `triggers` has this fixed size.
		if (!src.IsValid() || triggerBytes != TriggerBytes) {
			HX_LOG_AT(Assert, "Trigger count mismatch");
			return false;
		}
		std::uint8_t triggers[TriggerBytes];
		if (!src.ReadBytes(triggers, sizeof(triggers))) {
			return false;
		}
		applyTriggerBits(_triggerState, triggers);

		// Two coordinates of at least one byte each.
		const std::uint32_t collapsing = src.ReadVariableUint32();
		if (!src.IsValid() || collapsing > std::uint32_t(count) || !src.CanHold(collapsing, 2)) {
			LOGE("Saved tile map state is damaged");
			return false;
		}
		_collapsingTiles.clear();
		for (std::uint32_t k = 0; k < collapsing; k++) {
			const std::int32_t x = src.ReadVariableInt32();
			const std::int32_t y = src.ReadVariableInt32();
			// Only tiles of the layer: the collapse steps index it with them.
			if (x >= 0 && y >= 0 && x < layer->Width && y < layer->Height) {
				_collapsingTiles.push_back(Vorn::Vector2i(x, y));
			}
		}
		const float collapseTimer = src.Read<float>();
		// NaN is the one value unequal to itself. It becomes 0, which makes OnUpdate take the next
		// collapse step without waiting.
		_collapseTimer = (collapseTimer == collapseTimer ? collapseTimer : 0.0f);

		const std::uint8_t hasCheckpoint = src.Read<std::uint8_t>();
		// Covers the coordinates, the timer and the flag, none of which were checked when read.
		if (!src.IsValid()) {
			return false;
		}
		_hasCheckpoint = (hasCheckpoint != 0);
		// Cleared even if no checkpoint follows, so copies from the earlier state don't linger.
		_checkpointTiles.clear();
		if (_hasCheckpoint) {
			const std::uint32_t saved = src.ReadVariableUint32();
			if (!src.IsValid() || saved > std::uint32_t(count) || !src.CanHold(saved, TileRecordSize)) {
				LOGE("Saved tile map state is damaged");
				return false;
			}
			std::uint32_t lastIndex = 0;
			for (std::uint32_t k = 0; k < saved; k++) {
				CheckpointTile entry;
				entry.Index = src.ReadVariableUint32();
				if (!Tiles::ReadLayerTile(src, entry.Tile)) {
					return false;
				}
				// The list stays sorted and within the layer: the resume state walks it in order.
				if (entry.Index < std::uint32_t(count) && (k == 0 || entry.Index > lastIndex) && IsRestorableTile(entry.Tile)) {
					_checkpointTiles.push_back(entry);
					lastIndex = entry.Index;
				}
			}
			if (!src.ReadBytes(triggers, sizeof(triggers))) {
				return false;
			}
			applyTriggerBits(_checkpointTriggerState, triggers);
		}
		return true;
	}
}
