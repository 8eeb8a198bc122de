// What actors ask of the level's geometry, and the tile state the level changes while it runs:
// the box test against the sprite layer, the marks events put on tiles, triggers, checkpoints and
// the tile map's part of a saved state.

#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include "Shared/IO/Stream.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Tiles/ITileMapOwner.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Tiles
{
	namespace
	{
		// Edge of a tile in pixels. The 32-bit mask row, the 31 - n mirroring and the & (TileSize
		// - 1) in GetTileHangType all rest on this value, so it cannot be changed on its own.
		constexpr std::int32_t TileSize = 32;
		/** The common sound of a tile destroyed by a box test. */

		/** The tile word of row `row` of a mask, bit x for column x. */
		std::uint32_t maskRow(const TileSet& tileSet, std::int32_t tile, std::int32_t row) noexcept
		{
			// A mask row is four bytes, lowest columns first. They are joined by shifts, so that
			// bit x is column x whatever the byte order of the machine.
			const std::uint8_t* bytes = tileSet.Mask.get() + std::size_t(tile) * TileSet::MaskBytesPerTile + std::size_t(row) * 4;
			return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 | std::uint32_t(bytes[3]) << 24;
		}

		/** Bits first to last (inclusive) of a 32-bit word. */
		std::uint32_t columnBits(std::int32_t first, std::int32_t last) noexcept
		{
			// The bits up to last, minus those below first: 4 to 7 gives 0xFF & ~0x0F = 0xF0.
			// Column 31 has its own case because a shift by 32 is undefined for a 32-bit value.
			const std::uint32_t upTo = (last >= 31 ? 0xFFFFFFFFu : (1u << (last + 1)) - 1u);
			return upTo & ~((1u << first) - 1u);
		}
	}

	// Gives a pointer into the stored page, so callers change the level through it. It is null for
	// a compact layer, a position outside the layer or a page that was not allocated, and callers
	// must check for that. Code that only reads goes through ReadSpriteTile, which copes with
	// compact pages too.
	LayerTile* TileMap::GetSpriteTile(std::int32_t tx, std::int32_t ty) noexcept
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return nullptr;
		}
		TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		if (layer.IsCompact || tx < 0 || ty < 0 || tx >= layer.Width || ty >= layer.Height) {
			return nullptr;
		}
		const std::uint64_t index = std::uint64_t(ty) * std::uint64_t(layer.Width) + std::uint64_t(tx);
		if (index >= layer.TileCount || layer.TilePages == nullptr) {
			return nullptr;
		}
		std::unique_ptr<LayerTile[]>& page = layer.TilePages[index / TileMapLayer::TilesPerPage];
		return (page != nullptr ? &page[index % TileMapLayer::TilesPerPage] : nullptr);
	}

	// Tests the part of a tile that the box covers: columns cx0 to cx1 and rows ry0 to ry1,
	// inclusive and within 0 to 31. The cheap answers come first, then the column spans, then the
	// mask rows. A tile whose id leads to no tile set data, or that has no mask bytes, is not
	// solid.
	bool TileMap::IsTileSolid(const LayerTile& tile, std::int32_t cx0, std::int32_t cx1, std::int32_t ry0, std::int32_t ry1,
		const TileCollisionParams& params) noexcept
	{
		// Tiles to hang on do not block a box; GetTileHangType finds them instead. A one-way tile
		// blocks only a mover going down.
		if ((params.DestructType & TileDestructType::IgnoreSolidTiles) != TileDestructType::None || tile.HangType != 0 ||
			((tile.Flags & LayerTileFlags::OneWay) != 0 && !params.Downwards)) {
			return false;
		}
		std::int32_t tileInSet;
		TileSetPart* part = ResolveTile(ResolveAnimatedTile(tile.TileId), tileInSet);
		if (part == nullptr || part->Data == nullptr || tileInSet < 0 || tileInSet >= part->Data->TileCount) {
			return false;
		}
		const TileSet& tileSet = *part->Data;
		const std::uint64_t bit = std::uint64_t(tileInSet);
		if (tileSet.IsMaskEmpty.test(bit) || !tileSet.HasMaskBytes(tileInSet)) {
			return false;
		}
		// The covered range is not empty, since IsBoxFree skips empty ones, so touching a filled
		// tile is enough and neither mirroring nor mask is needed.
		if (tileSet.IsMaskFilled.test(bit)) {
			return true;
		}
		// The mask is mirrored with the tile.
		if ((tile.Flags & LayerTileFlags::FlipX) != 0) {
			// The ends are swapped before they are mirrored, so that cx0 stays the smaller one:
			// columns 0 to 7 become 24 to 31. Without the swap the loops below would run over an
			// empty range.
			std::swap(cx0, cx1);
			cx0 = 31 - cx0;
			cx1 = 31 - cx1;
		}
		if ((tile.Flags & LayerTileFlags::FlipY) != 0) {
			std::swap(ry0, ry1);
			ry0 = 31 - ry0;
			ry1 = 31 - ry1;
		}
		// Each column of a contiguous mask holds one unbroken run of solid rows, stored as its
		// first and last row. Comparing two ranges per column then replaces reading the rows. A
		// column with first greater than last has no solid pixel.
		if (tileSet.IsMaskContiguous.test(bit) && tileSet.MaskSpans != nullptr) {
			const std::uint8_t* spans = tileSet.MaskSpans.get() + std::size_t(tileInSet) * TileSet::SpanBytesPerTile;
			for (std::int32_t c = cx0; c <= cx1; c++) {
				const std::int32_t first = spans[c * 2];
				const std::int32_t last = spans[c * 2 + 1];
				if (first <= last && first <= ry1 && last >= ry0) {
					return true;
				}
			}
			return false;
		}
		// Built after the mirroring, so one AND per row tests all the covered columns at once.
		const std::uint32_t bits = columnBits(cx0, cx1);
		for (std::int32_t r = ry0; r <= ry1; r++) {
			if ((maskRow(tileSet, tileInSet, r) & bits) != 0) {
				return true;
			}
		}
		return false;
	}

	// Clips the box to whole pixels, walks the sprite tiles under it row by row and, for each,
	// first lets TryDestroyTile act and then asks IsTileSolid about what is left. It stops at the
	// first obstacle, but tiles destroyed before that stay destroyed. TilesDestroyed and
	// WeaponStrength carry on from the values passed in, so the caller must set them before a new
	// test.
	bool TileMap::IsBoxFree(const Vorn::AABBf& box, TileCollisionParams& params)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return true;
		}
		// A box that is not a number is nowhere: it is not free.
		if (!(box.L == box.L && box.T == box.T && box.R == box.R && box.B == box.B)) {
			return false;
		}
		TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		const std::int32_t widthPx = layer.Width * TileSize;
		const std::int32_t heightPx = layer.Height * TileSize;
		// The map's sides are walls, while its top is open. The bottom stops a box only when the
		// pit is a floor; otherwise the box may go below the map and is tested against the last
		// rows.
		if (box.L < 0.0f || box.R >= float(widthPx) || (box.B >= float(heightPx) && _pitType == PitTypeFloor)) {
			return false;
		}
		if (widthPx <= 0 || heightPx <= 0) {
			return true;
		}

		// Every edge is brought into the map's range while still a float: far-off values never reach an integer.
		const std::int32_t x0 = std::int32_t(std::min(box.L, float(widthPx - 1)));
		const std::int32_t x1 = std::int32_t(std::min(std::ceil(box.R), float(widthPx - 1)));
		// Kept at most two pixels above the map's end, so a box wholly below it still covers the
		// last two pixel rows. With a height of 320, a box from 400 to 420 gives y0 = 318 and y1 =
		// 319, which is rows 30 and 31 of tile row 9.
		const std::int32_t y0 = (box.T < 0.0f ? 0 : std::int32_t(std::min(box.T, float(std::max(heightPx - 2, 0)))));
		const float bottom = std::ceil(box.B);
		std::int32_t y1, lastRow;
		// A box wholly above the map is tested against the top two pixel rows, 0 and 1, as if it
		// touched them.
		if (bottom <= 0.0f) {
			y1 = 1;
			lastRow = 0;
		} else {
			y1 = std::int32_t(std::min(bottom, float(heightPx - 1)));
			lastRow = y1 / TileSize;
		}
		const std::int32_t firstRow = y0 / TileSize;
		if (firstRow > lastRow) {
			return true;
		}

		for (std::int32_t ty = firstRow; ty <= lastRow; ty++) {
			const std::int32_t ry0 = std::max(0, y0 - ty * TileSize);
			const std::int32_t ry1 = std::min(y1 - ty * TileSize, TileSize - 1);
			if (ry0 > ry1) {
				continue;
			}
			for (std::int32_t tx = x0 / TileSize; tx <= x1 / TileSize; tx++) {
				// The box's columns within this tile. A box from 30.4 to 40.2 gives x0 = 30 and x1
				// = 41: columns 30 to 31 of tile 0, then 0 to 9 of tile 1.
				const std::int32_t cx0 = std::max(0, x0 - tx * TileSize);
				const std::int32_t cx1 = std::min(x1 - tx * TileSize, TileSize - 1);
				if (cx0 > cx1) {
					continue;
				}
				if (layer.IsCompact) {
					// Compact tiles are never destructible.
					const LayerTile compact = *GetTile(_spriteLayerIndex, std::uint64_t(ty) * std::uint64_t(layer.Width) + std::uint64_t(tx));
					if (IsTileSolid(compact, cx0, cx1, ry0, ry1, params)) {
						return false;
					}
					continue;
				}
				LayerTile* tile = GetSpriteTile(tx, ty);
				// A page that was not allocated has no tiles, so there is nothing to hit or
				// destroy.
				if (tile == nullptr) {
					continue;
				}
				// Each step that destroyed something looks at the same tile again.
				for (;;) {
					// The loop ends because each destroying step raises DestructFrameIndex, and a
					// tile at its last stage answers Unchanged. A speed or special tile thus runs
					// through all its stages in one box test: with five frames it goes from stage
					// 0 to 3 and adds 3 to TilesDestroyed.
					const DestructionResult result = TryDestroyTile(*tile, tx, ty, y0, y1, params);
					if (result == DestructionResult::Blocked) {
						return false;
					}
					if (result == DestructionResult::Unchanged) {
						break;
					}
					params.TilesDestroyed++;
					// A shot with no strength left ends here, even if the tile it hit is now gone.
					if (result == DestructionResult::DestroyedAndSpent) {
						return false;
					}
				}
				// Asked after the destruction, which may have changed TileId, so a tile broken by
				// this very test can let the box through.
				if (IsTileSolid(*tile, cx0, cx1, ry0, ry1, params)) {
					return false;
				}
			}
		}
		return true;
	}

	// Zero stands for a tile without an animation to step through, which is destroyed in one go.
	// DestructAnimation holds the id the tile had when its event was applied, and it is an
	// animated one only within the range that begins at _animatedTilesOffset.
	std::int32_t TileMap::GetDestructFrameCount(const LayerTile& tile) const noexcept
	{
		const std::int32_t destructAnimation = tile.DestructAnimation;
		if (destructAnimation < 0 || std::uint32_t(destructAnimation) < _animatedTilesOffset) {
			return 0;
		}
		const std::uint32_t animated = std::uint32_t(destructAnimation) - _animatedTilesOffset;
		return (animated < _animatedTiles.size() ? std::int32_t(_animatedTiles[animated].Frames.size()) : 0);
	}

	// Valid only when GetDestructFrameCount gives more than zero for the tile, because the
	// animation's index is not checked here. The frame number itself is clamped.
	std::uint16_t TileMap::GetDestructFrame(const LayerTile& tile, std::int32_t frame) const noexcept
	{
		const AnimatedTile& animated = _animatedTiles[std::uint32_t(tile.DestructAnimation) - _animatedTilesOffset];
		return animated.Frames[std::size_t(std::clamp(frame, 0, std::int32_t(animated.Frames.size()) - 1))];
	}

	void TileMap::PlayDestructionSound(Haxel::Containers::StringView sound, std::int32_t tx, std::int32_t ty)
	{
		if (_owner != nullptr) {
			// A slightly random pitch keeps several tiles breaking together from sounding alike.
			// The sound comes from the tile's centre: tile (2, 1) plays at (80, 48).
			const float pitch = Vorn::Random().NextFloatRange(0.9f, 1.1f);
			_owner->PlayCommonSfx(sound, Vorn::Vector3f(float(tx * TileSize + 16), float(ty * TileSize + 16), 0.0f), 1.0f, pitch);
		}
	}

	// Performs at most one action on the tile, chosen by its own kind and allowed by the request.
	// Unchanged leaves the decision to IsTileSolid, Blocked stops the box at once, Destroyed asks
	// the caller to look again, and DestroyedAndSpent means the shot ends with this hit.
	TileMap::DestructionResult TileMap::TryDestroyTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, std::int32_t y0, std::int32_t y1,
		TileCollisionParams& params)
	{
		const auto requested = [&params](TileDestructType type) {
			return (params.DestructType & type) != TileDestructType::None;
		};
		const std::int32_t frameCount = GetDestructFrameCount(tile);
		const bool animated = (frameCount > 0);
		// The last frame of an animated destructible tile is its debris, the one before it the last damage stage.
		const std::int32_t lastStage = frameCount - 2;

		switch (tile.DestructType) {
			case TileDestructType::Weapon: {
				if (!requested(TileDestructType::Weapon)) {
					return DestructionResult::Unchanged;
				}
				const std::uint32_t weapon = std::uint32_t(params.UsedWeaponType);
				// For these tiles TileParams is a set of weapon bits: weapon 3 needs bit 0x0008.
				// The limit of 16 matches the 16-bit parameter and keeps the shift in range.
				const bool listed = (weapon < 16 && (tile.TileParams & (1u << weapon)) != 0);
				if (listed && params.WeaponStrength > 0) {
					if (!animated) {
						if (tile.DestructFrameIndex != 0) {
							return DestructionResult::Unchanged;
						}
						params.WeaponStrength--;
						DestroyStaticTile(tile, tx, ty, CommonContent::SceneryDestruct);
					} else {
						// An animated tile needs at least three frames to be destructible: with
						// two, lastStage is 0 and the tile already counts as finished.
						if (tile.DestructFrameIndex >= lastStage) {
							return DestructionResult::Unchanged;
						}
						// Takes no more strength than the tile has stages left. With six frames
						// lastStage is 4; at stage 1 a strength of 5 spends 3, and the 2 left let
						// the shot go on. A strength of 2 stops at stage 3 and is spent.
						const std::int32_t steps = std::min(params.WeaponStrength, lastStage - std::int32_t(tile.DestructFrameIndex));
						params.WeaponStrength -= steps;
						AdvanceAnimatedTile(tile, tx, ty, steps, CommonContent::SceneryDestruct);
					}
					return (params.WeaponStrength > 0 ? DestructionResult::Destroyed : DestructionResult::DestroyedAndSpent);
				}
				// A freezer shot that the tile does not list does no damage. While the tile is
				// still whole, the owner is told its centre and the shot is stopped; a destroyed
				// tile lets the shot pass on to the solidity test.
				if (!listed && params.UsedWeaponType == Actors::WeaponType::Freezer) {
					const bool whole = (animated ? tile.DestructFrameIndex < lastStage : tile.DestructFrameIndex < 1);
					if (whole) {
						if (_owner != nullptr) {
							_owner->OnTileFrozen(tx * TileSize + 16, ty * TileSize + 16);
						}
						return DestructionResult::Blocked;
					}
				}
				return DestructionResult::Unchanged;
			}
			case TileDestructType::Speed: {
				// Written as a negated comparison so that a speed that is not a number destroys
				// nothing.
				if (!requested(TileDestructType::Speed) || !(params.Speed >= float(tile.TileParams))) {
					return DestructionResult::Unchanged;
				}
				// One step, as the stomp and the collapse take.
				std::int32_t amount = 1;
				return (AdvanceDestructibleTile(tile, tx, ty, amount, CommonContent::SceneryDestruct) ? DestructionResult::Destroyed : DestructionResult::Unchanged);
			}
			case TileDestructType::Collapse: {
				// The flag makes sure that a tile is queued and counted once, however many box
				// tests touch it while it collapses.
				if (requested(TileDestructType::Collapse) && (tile.Flags & LayerTileFlags::Collapsing) == 0) {
					tile.Flags |= LayerTileFlags::Collapsing;
					_collapsingTiles.push_back(Vorn::Vector2i(tx, ty));
					// Counted, but the tile stays solid until its collapse has run: it is not looked at again.
					params.TilesDestroyed++;
				}
				return DestructionResult::Unchanged;
			}
			case TileDestructType::Special: {
				if (!requested(TileDestructType::Special)) {
					return DestructionResult::Unchanged;
				}
				// Only a touch at the tile's top or bottom edge, when the request says so.
				if (requested(TileDestructType::VerticalOnly) && !(y0 + 8 >= ty * TileSize + TileSize || ty * TileSize >= y1 - 8)) {
					return DestructionResult::Unchanged;
				}
				std::int32_t amount = 1;
				return (AdvanceDestructibleTile(tile, tx, ty, amount, CommonContent::SceneryDestruct) ? DestructionResult::Destroyed : DestructionResult::Unchanged);
			}
			default: return DestructionResult::Unchanged;
		}
	}

	// Moves the tile one stage on and takes one from amount, or returns false with nothing changed
	// when the tile is already finished. That false is what ends the repeat loop in IsBoxFree.
	bool TileMap::AdvanceDestructibleTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, std::int32_t& amount, Haxel::Containers::StringView sound)
	{
		const std::int32_t frameCount = GetDestructFrameCount(tile);
		if (frameCount > 0 ? tile.DestructFrameIndex >= frameCount - 2 : tile.DestructFrameIndex != 0) {
			return false;
		}
		amount--;
		if (frameCount > 0) {
			AdvanceAnimatedTile(tile, tx, ty, 1, sound);
		} else {
			DestroyStaticTile(tile, tx, ty, sound);
		}
		return true;
	}

	// Applies a number of steps decided elsewhere, without asking about the tile's kind, weapon or
	// speed. A position without a stored tile, or an amount below one, does nothing.
	void TileMap::AdvanceTileAnimation(std::int32_t tx, std::int32_t ty, std::int32_t amount)
	{
		LayerTile* tile = GetSpriteTile(tx, ty);
		if (amount < 1 || tile == nullptr || tile->DestructAnimation < 0) {
			return;
		}
		const std::int32_t frameCount = GetDestructFrameCount(*tile);
		if (frameCount > 0) {
			// The server's count may exceed what is left: the tile stops at its last damage stage.
			const std::int32_t steps = std::min(amount, frameCount - 2 - std::int32_t(tile->DestructFrameIndex));
			// With six frames, a tile at stage 2 and an amount of 5 take min(5, 4 - 2) = 2 steps.
			// A tile already at its last stage gives zero or less and is left alone, so its debris
			// is not thrown twice.
			if (steps > 0) {
				AdvanceAnimatedTile(*tile, tx, ty, steps, {});
			}
		} else if (tile->DestructFrameIndex == 0) {
			DestroyStaticTile(*tile, tx, ty, {});
		}
	}

	void TileMap::DestroyStaticTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, Haxel::Containers::StringView sound)
	{
		// Frame index 1 marks the tile as destroyed, so later hits are refused. TileId is cleared,
		// which is why the debris takes its picture from DestructAnimation, where the former id is
		// kept.
		tile.DestructFrameIndex = 1;
		tile.TileId = 0;
		PlayDestructionSound(sound, tx, ty);
		CreateTileDebris(tile.DestructAnimation, tx, ty);
		if (_owner != nullptr) {
			_owner->OnTileDestructed(tx, ty, 1);
		}
	}

	// The caller must have capped steps at the last damage stage, frameCount - 2; no limit is
	// applied here. The owner is told after the tile has changed, and also for steps that only
	// damage it.
	void TileMap::AdvanceAnimatedTile(LayerTile& tile, std::int32_t tx, std::int32_t ty, std::int32_t steps, Haxel::Containers::StringView sound)
	{
		const std::int32_t frameCount = GetDestructFrameCount(tile);
		tile.DestructFrameIndex = std::int16_t(tile.DestructFrameIndex + steps);
		tile.TileId = GetDestructFrame(tile, tile.DestructFrameIndex);
		// Reaching the last damage stage, the tile is gone: its sound, and its last frame thrown as debris.
		if (tile.DestructFrameIndex >= frameCount - 2) {
			PlayDestructionSound(sound, tx, ty);
			CreateTileDebris(GetDestructFrame(tile, frameCount - 1), tx, ty);
		}
		if (_owner != nullptr) {
			_owner->OnTileDestructed(tx, ty, steps);
		}
	}

	// Answers for a whole tile: clear means that its mask has no solid pixel. Positions beside the
	// map are not clear, those above it use the top row, and those below it use the bottom row
	// unless the pit is a floor. One-way and hang marks are not considered.
	bool TileMap::IsTileClear(std::int32_t tx, std::int32_t ty)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return true;
		}
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		if (tx < 0 || tx >= layer.Width) {
			return false;
		}
		if (ty < 0) {
			ty = 0;
		} else if (ty >= layer.Height) {
			if (_pitType == PitTypeFloor) {
				return false;
			}
			ty = layer.Height - 1;
		}
		const LayerTile tile = ReadSpriteTile(tx, ty);
		std::int32_t tileInSet;
		const TileSetPart* part = ResolveTile(ResolveAnimatedTile(tile.TileId), tileInSet);
		if (part == nullptr || part->Data == nullptr || tileInSet < 0 || tileInSet >= part->Data->TileCount) {
			return true;
		}
		return part->Data->IsMaskEmpty.test(std::uint64_t(tileInSet));
	}

	// The one-pixel form of IsTileClear, with the same rules at the map's edges. Unlike that
	// method, it treats a tile to hang on as clear.
	bool TileMap::IsTileClearAtPixel(std::int32_t x, std::int32_t y)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return true;
		}
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		const std::int64_t widthPx = std::int64_t(layer.Width) * TileSize;
		const std::int64_t heightPx = std::int64_t(layer.Height) * TileSize;
		if (x < 0 || x >= widthPx) {
			return false;
		}
		if (y < 0) {
			y = 0;
		} else if (y >= heightPx) {
			if (_pitType == PitTypeFloor) {
				return false;
			}
			y = std::int32_t(heightPx - 1);
		}
		// On a map without height, the clamp above gives -1, which must not be used as a row.
		if (y < 0) {
			return true;
		}
		const LayerTile tile = ReadSpriteTile(x / TileSize, y / TileSize);
		if (tile.HangType != 0) {
			return true;
		}
		std::int32_t tileInSet;
		const TileSetPart* part = ResolveTile(ResolveAnimatedTile(tile.TileId), tileInSet);
		if (part == nullptr || part->Data == nullptr || tileInSet < 0 || tileInSet >= part->Data->TileCount) {
			return true;
		}
		const TileSet& tileSet = *part->Data;
		if (tileSet.IsMaskEmpty.test(std::uint64_t(tileInSet)) || !tileSet.HasMaskBytes(tileInSet)) {
			return true;
		}
		if (tileSet.IsMaskFilled.test(std::uint64_t(tileInSet))) {
			return false;
		}
		std::int32_t row = y % TileSize;
		std::int32_t column = x % TileSize;
		if ((tile.Flags & LayerTileFlags::FlipY) != 0) {
			// The pixel is mirrored rather than the mask: in a tile flipped vertically, row 3
			// reads mask row 28.
			row = TileSize - 1 - row;
		}
		if ((tile.Flags & LayerTileFlags::FlipX) != 0) {
			column = TileSize - 1 - column;
		}
		return (maskRow(tileSet, tileInSet, row) & (1u << column)) == 0;
	}

	bool TileMap::IsTileOneWay(std::int32_t tx, std::int32_t ty)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return false;
		}
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		if (tx < 0 || ty < 0 || tx >= layer.Width || ty >= layer.Height) {
			return false;
		}
		return (ReadSpriteTile(tx, ty).Flags & LayerTileFlags::OneWay) != 0;
	}

	std::uint8_t TileMap::GetTileHangType(float x, float y)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			return 0;
		}
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		// Beyond the map's range (or not a number) the point hangs on nothing; nothing else is converted.
		const float widthPx = float(layer.Width) * float(TileSize);
		const float heightPx = float(layer.Height) * float(TileSize);
		if (!(x > -32.0f && y > -32.0f && x < widthPx && y < heightPx)) {
			return 0;
		}
		const std::int32_t px = std::int32_t(x);
		const std::int32_t py = std::int32_t(y);
		if (px < -31 || py < -31 || px / TileSize >= layer.Width || py / TileSize >= layer.Height) {
			return 0;
		}
		const LayerTile tile = ReadSpriteTile(px / TileSize, py / TileSize);
		if (tile.HangType == 0) {
			return 0;
		}
		std::int32_t tileInSet;
		const TileSetPart* part = ResolveTile(ResolveAnimatedTile(tile.TileId), tileInSet);
		if (part == nullptr || part->Data == nullptr || tileInSet < 0 || tileInSet >= part->Data->TileCount ||
			!part->Data->HasMaskBytes(tileInSet)) {
			return 0;
		}
		std::int32_t row = py & (TileSize - 1);
		std::int32_t column = px & (TileSize - 1);
		if ((tile.Flags & LayerTileFlags::FlipY) != 0) {
			row = TileSize - 1 - row;
		}
		if ((tile.Flags & LayerTileFlags::FlipX) != 0) {
			column = TileSize - 1 - column;
		}
		// Looks up to four rows above and below the point in its column, so an actor need not hit
		// a thin vine or hook exactly. Row 2 searches rows 0 to 6; the search does not reach into
		// the neighbouring tile.
		for (std::int32_t r = std::max(row - 4, 0); r <= std::min(row + 4, TileSize - 1); r++) {
			if ((maskRow(*part->Data, tileInSet, r) & (1u << column)) != 0) {
				return tile.HangType;
			}
		}
		return 0;
	}

	// Needs a sprite layer and a position inside it, both checked by the caller: a tx beyond the
	// width would read a tile of another row. A tile that cannot be read comes back as
	// EmptyLayerTile.
	LayerTile TileMap::ReadSpriteTile(std::int32_t tx, std::int32_t ty)
	{
		const TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		LayerTile tile = EmptyLayerTile;
		ReadLayerTile(_spriteLayerIndex, std::uint64_t(ty) * std::uint64_t(layer.Width) + std::uint64_t(tx), tile);
		return tile;
	}

	// Works for both kinds of layer. On false, tile keeps what the caller put in it, which
	// ReadSpriteTile uses for its default.
	bool TileMap::ReadLayerTile(std::int32_t layerIndex, std::uint64_t index, LayerTile& tile)
	{
		const TileMapLayer& layer = _layers[std::size_t(layerIndex)];
		if (index >= layer.TileCount) {
			return false;
		}
		// Read straight from the page: collision tests read tiles many times a frame, and a read
		// needs none of the temporaries GetTile() hands out for compact pages.
		const std::uint64_t page = index / TileMapLayer::TilesPerPage;
		const std::uint64_t offset = index % TileMapLayer::TilesPerPage;
		if (layer.IsCompact) {
			if (layer.CompactPages == nullptr || layer.CompactPages[page] == nullptr) {
				return false;
			}
			// A compact tile is one word: id in the low 16 bits, then 8 bits of flags and 8 of
			// alpha. 0x80010005 is id 5, flags 1, alpha 128. The other fields come from
			// EmptyLayerTile.
			const std::uint32_t word = layer.CompactPages[page][offset];
			tile = EmptyLayerTile;
			tile.TileId = std::uint16_t(word);
			tile.Flags = std::uint8_t(word >> 16);
			tile.Alpha = std::uint8_t(word >> 24);
			return true;
		}
		if (layer.TilePages == nullptr || layer.TilePages[page] == nullptr) {
			return false;
		}
		tile = layer.TilePages[page][offset];
		return true;
	}

	// Turns a level event into marks on its tile. Vine, hook and one-way set a single property and
	// return; the destructible kinds also store their parameter and prepare the tile for being
	// destroyed. On a compact layer nothing can be marked.
	void TileMap::SetTileEventFlags(std::int32_t tx, std::int32_t ty, EventType eventType, const std::uint8_t* params)
	{
		LayerTile* tile = GetSpriteTile(tx, ty);
		if (tile == nullptr) {
			return;
		}
		TileDestructType destructType;
		std::uint16_t tileParams;
		switch (eventType) {
			case EventType::Vine: tile->HangType = 1; return;
			case EventType::Hook: tile->HangType = 2; return;
			case EventType::OneWay: tile->Flags |= LayerTileFlags::OneWay; return;
			case EventType::DestructibleByWeapon:
				destructType = TileDestructType::Weapon;
				tileParams = Events::GetUInt16(params, 0);
				break;
			case EventType::DestructibleByStomp:
				destructType = TileDestructType::Special;
				tileParams = params[0];
				break;
			case EventType::DestructibleBySpeed:
				destructType = TileDestructType::Speed;
				tileParams = params[0];
				break;
			case EventType::CollapsingTile:
				destructType = TileDestructType::Collapse;
				tileParams = Events::GetUInt16(params, 0);
				break;
			case EventType::DestructibleByTrigger:
				destructType = TileDestructType::Trigger;
				tileParams = params[0];
				break;
			default: return;
		}
		tile->DestructType = destructType;
		tile->TileParams = tileParams;
		// A destructible animated tile stops animating: it steps through its frames only while being destroyed.
		tile->DestructAnimation = std::int16_t(tile->TileId);
		if (tile->TileId >= _animatedTilesOffset && std::uint32_t(tile->TileId - _animatedTilesOffset) < _animatedTiles.size()) {
			tile->TileId = _animatedTiles[tile->TileId - _animatedTilesOffset].Frames[0];
		}
		tile->DestructFrameIndex = 0;
	}

	bool TileMap::GetTrigger(std::uint8_t triggerId) const noexcept
	{
		return _triggerState.test(triggerId);
	}

	// Unlike the other kinds of destruction this one can be undone, and it makes no sound or
	// debris. A known trigger that already has the state is skipped, which saves the walk over the
	// whole layer. Ids from TriggerCount up are not stored, so switching them on acts each time
	// and switching them off does nothing.
	void TileMap::SetTrigger(std::uint8_t triggerId, bool newState)
	{
		if (triggerId < TriggerCount) {
			if (_triggerState.test(triggerId) == newState) {
				return;
			}
			_triggerState.set(triggerId, newState);
		} else if (!newState) {
			return;
		}

		if (_spriteLayerIndex == NoSpriteLayer) {
			return;
		}
		TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		if (layer.IsCompact || layer.TilePages == nullptr) {
			return;
		}
		for (std::uint64_t i = 0; i < layer.TileCount; i++) {
			std::unique_ptr<LayerTile[]>& page = layer.TilePages[i / TileMapLayer::TilesPerPage];
			if (page == nullptr) {
				continue;
			}
			LayerTile& tile = page[i % TileMapLayer::TilesPerPage];
			if (tile.DestructType != TileDestructType::Trigger || tile.TileParams != triggerId) {
				continue;
			}
			const std::int32_t destructAnimation = tile.DestructAnimation;
			const std::uint32_t animated = std::uint32_t(destructAnimation) - _animatedTilesOffset;
			if (destructAnimation >= 0 && std::uint32_t(destructAnimation) >= _animatedTilesOffset && animated < _animatedTiles.size()) {
				const AnimatedTile& animatedTile = _animatedTiles[animated];
				// An animated trigger tile shows frame 0 when off and frame 1 when on; with a
				// single frame there is nothing to switch to.
				if (animatedTile.Frames.size() > 1) {
					tile.DestructFrameIndex = (newState ? 1 : 0);
					tile.TileId = animatedTile.Frames[newState ? 1 : 0];
				}
			} else {
				tile.DestructFrameIndex = (newState ? 1 : 0);
				// A plain tile disappears when the trigger is on and gets its former id back when
				// it is off.
				tile.TileId = (newState ? 0 : std::uint16_t(destructAnimation));
			}
		}
	}

	// Copies only tiles with a destruct type, since those are the ones that destruction and
	// triggers change. Walking the layer in index order leaves the list sorted, which
	// SerializeResumableToStream relies on.
	void TileMap::SaveCheckpoint()
	{
		_checkpointTiles.clear();
		if (_spriteLayerIndex != NoSpriteLayer) {
			TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
			if (!layer.IsCompact && layer.TilePages != nullptr) {
				for (std::uint64_t i = 0; i < layer.TileCount; i++) {
					const std::unique_ptr<LayerTile[]>& page = layer.TilePages[i / TileMapLayer::TilesPerPage];
					if (page != nullptr && page[i % TileMapLayer::TilesPerPage].DestructType != TileDestructType::None) {
						_checkpointTiles.push_back(CheckpointTile{std::uint32_t(i), page[i % TileMapLayer::TilesPerPage]});
					}
				}
			}
		}
		_hasCheckpoint = true;
		for (std::int32_t i = 0; i < TriggerCount; i++) {
			_checkpointTriggerState.set(std::uint64_t(i), _triggerState.test(std::uint64_t(i)));
		}
	}

	void TileMap::RestoreCheckpoint()
	{
		if (_spriteLayerIndex != NoSpriteLayer) {
			TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
			if (!layer.IsCompact && layer.TilePages != nullptr) {
				for (const CheckpointTile& saved : _checkpointTiles) {
					if (saved.Index < layer.TileCount && layer.TilePages[saved.Index / TileMapLayer::TilesPerPage] != nullptr) {
						layer.TilePages[saved.Index / TileMapLayer::TilesPerPage][saved.Index % TileMapLayer::TilesPerPage] = saved.Tile;
					}
				}
			}
		}
		// Must follow the restoring of the tiles: it drops each queued position whose restored
		// tile is not collapsing, so a collapse begun after the checkpoint does not run on.
		_collapsingTiles.eraseUnorderedIf([this](const Vorn::Vector2i& position) {
			const LayerTile* tile = GetSpriteTile(position.X, position.Y);
			return tile == nullptr || (tile->Flags & LayerTileFlags::Collapsing) == 0;
		});
		for (std::int32_t i = 0; i < TriggerCount; i++) {
			// Set directly rather than through SetTrigger, because the saved trigger tiles already
			// came back with their matching frames.
			_triggerState.set(std::uint64_t(i), _checkpointTriggerState.test(std::uint64_t(i)));
		}
	}

	// Writes the cell count, one destruct frame per cell in index order, then the trigger bits; a
	// level without a sprite layer is the single value -1. Cells with no stored tile still write
	// 0, so that each value's place tells its cell.
	void TileMap::SerializeResumableToStream(Haxel::IO::Stream& dest, bool fromCheckpoint)
	{
		if (_spriteLayerIndex == NoSpriteLayer) {
			dest.WriteVariableInt32(-1);
			return;
		}
		TileMapLayer& layer = _layers[std::size_t(_spriteLayerIndex)];
		const std::uint64_t count = std::uint64_t(layer.Width) * std::uint64_t(layer.Height);
		dest.WriteVariableInt32(std::int32_t(count));
		const bool useCheckpoint = (fromCheckpoint && _hasCheckpoint);
		std::size_t nextSaved = 0;
		for (std::uint64_t i = 0; i < count; i++) {
			std::int32_t frame = 0;
			if (!layer.IsCompact && i < layer.TileCount && layer.TilePages != nullptr && layer.TilePages[i / TileMapLayer::TilesPerPage] != nullptr) {
				frame = layer.TilePages[i / TileMapLayer::TilesPerPage][i % TileMapLayer::TilesPerPage].DestructFrameIndex;
			}
			// The checkpoint list is in index order.
			if (useCheckpoint && nextSaved < _checkpointTiles.size() && _checkpointTiles[nextSaved].Index == i) {
				frame = _checkpointTiles[nextSaved++].Tile.DestructFrameIndex;
			}
			dest.WriteVariableInt32(frame);
		}
		const Vorn::BitArray& triggers = (useCheckpoint ? _checkpointTriggerState : _triggerState);
		std::uint8_t bytes[(TriggerCount - 1) / 8 + 1] = {};
		for (std::int32_t i = 0; i < TriggerCount; i++) {
			if (triggers.test(std::uint64_t(i))) {
				// Eight triggers to a byte, lowest bit first: trigger 10 is bit 2 of byte 1.
				bytes[i / 8] |= std::uint8_t(1u << (i % 8));
			}
		}
		dest.Write(bytes, sizeof(bytes));
	}
}
