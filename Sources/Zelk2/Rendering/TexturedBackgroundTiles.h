#pragma once

// The tile image behind a textured background: one tile layer drawn tile by tile into a render
// target, which the background programs then spread over the view as a floor and ceiling receding
// to the horizon. The level's textured-background pass and the main menu's both draw through here;
// the menu's layer has one tile set, no animated tiles, no flips, and draws tile 0 like any other.

#include "Shared/Containers/ArrayView.h"
#include "Zelk2/Tiles/TileMap.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
	class RenderQueue;
	class Viewport;
}

namespace Zelk2::Rendering
{
	/** One tile set of the layer's tile ids: its tiles follow those of the sets before it. */
	struct BackgroundTileSet
	{
		/** Null when the tile set could not be loaded: its tiles are skipped. */
		const Tiles::TileSet* Data = nullptr;
		/** How many ids of the layer belong to it, and the tile of the set the first of them is. */
		std::int32_t Count = 0;
		std::int32_t Offset = 0;
		/** Maps a tile of the set to the tile drawn; a tile outside it becomes 0. Empty: none. */
		Haxel::Containers::ArrayView<const std::uint16_t> Remapping;
	};

	/** The layer a textured background shows. */
	struct BackgroundLayer
	{
		std::int32_t Width = 0;
		std::int32_t Height = 0;
		/** Width × Height cells, row by row. */
		const Tiles::LayerTile* Cells = nullptr;
		/** Ids from here on name animated tile (id - AnimatedTilesOffset); the default names none. */
		std::uint32_t AnimatedTilesOffset = 0xFFFFFFFFu;
		/** The tile id each animated tile shows now; an animated tile beyond the list shows 0. */
		Haxel::Containers::ArrayView<const std::uint16_t> AnimatedFrames;
		/** Tile 0 is drawn like any other instead of being left empty. */
		bool DrawsEmptyTiles = false;
		/** Bits 0 and 1 of a cell's flags mirror its tile horizontally and vertically. */
		bool ReadsFlipFlags = true;
	};

	/**
		Queues every tile of `layer` that has a picture as a 32 × 32 quad at (32 column, 32 row),
		each with the next of `commands` in drawing order (tiles beyond the commands are not drawn):
		the palette program for a tile set of palette indices, else the sprite program. Returns how
		many tiles were queued. Main thread, in the draw step of the pass's viewport.
	*/
	std::int32_t DrawBackgroundTiles(const BackgroundLayer& layer, Haxel::Containers::ArrayView<const BackgroundTileSet> tileSets,
		Haxel::Containers::ArrayView<const std::unique_ptr<Vorn::RenderCommand>> commands, Vorn::RenderQueue& queue);
	/**
		Ends a draw of the tile image: the image is drawn on two consecutive frames, so once
		`alreadyDrawn` is set `viewport` leaves the frame's viewport chain (searched from its end)
		until its owner arms it again. Sets `alreadyDrawn`.
	*/
	void FinishBackgroundDraw(Vorn::Viewport* viewport, bool& alreadyDrawn);
}
