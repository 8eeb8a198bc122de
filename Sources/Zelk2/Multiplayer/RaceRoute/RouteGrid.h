#pragma once

// What the race route generator knows of a level's geometry: per tile, the 8 × 8 px sub-cells that
// block or carry a body, where a body stands in it, and the springs, poles, vines, tubes, flight,
// bridges and platforms its events put there; the warps, exits and bosses, the water line, the
// cells reachable by flying and the warp links. Built once at the start of one generation from the
// tile map and event map, read-only afterwards, released with the generation. Main thread.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/Events/EventMap.h"

#include <cstdint>
#include <limits>

namespace Zelk2::Tiles
{
	class TileMap;
}

namespace Zelk2::Multiplayer
{
	/** A warp origin that takes part in routing. */
	struct RouteWarp
	{
		std::int32_t X = 0;
		std::int32_t Y = 0;
		std::int32_t Id = 0;
	};

	/** A tile position of an exit or a boss. */
	struct RouteTile
	{
		std::int32_t X = 0;
		std::int32_t Y = 0;
	};

	/**
		Every per-tile grid holds w·h entries, row by row (index x + y·w), zero until Build(). Pixel
		coordinates are tile coordinates × 32; a sub-cell is 8 × 8 px, 4 × 4 of them to a tile. The body
		is 16 × 24 px placed by its feet: feet at (px, py) cover pixels px − 8 … px + 7 and py − 24 … py − 1.
	*/
	class RouteGrid
	{
	public:
		/** Two-bit sub-cell codes: bit 0 blocks the body, bit 1 carries its feet. */
		static constexpr std::uint8_t SubCellEmpty = 0;
		static constexpr std::uint8_t SubCellOneWay = 2;
		static constexpr std::uint8_t SubCellSolid = 3;
		/** `waterRow` of a level without water above its bottom. */
		static constexpr std::int32_t NoWaterRow = std::numeric_limits<std::int32_t>::max();
		/** How far FindPassableCellNear() looks, in tiles (Chebyshev distance). */
		static constexpr std::int32_t NearSearchRadius = 6;

		/**
			Builds every grid from the sprite layer of `tileMap` and the events of `eventMap`, starting the
			water line at `waterLevel` (pixels). False, with every grid empty, when the map has no sprite
			layer or it holds no tile: such a level has no route.
		*/
		[[nodiscard]] bool Build(Tiles::TileMap& tileMap, Events::EventMap& eventMap, float waterLevel);

		/** Inside the map, and a body stands in the cell, or it is a tube or something to hang from. */
		bool IsCellPassable(std::int32_t x, std::int32_t y) const noexcept;
		/** The body stands on something there, or a bridge, platform or spring is at the cell or the one below. */
		bool HasSupport(std::int32_t x, std::int32_t y) const noexcept;
		/**
			Bit 0 or bit 1 of a sub-cell's code. Left and right of the map both hold; below it they hold
			exactly when `bottomClosed`; above it the top sub-row continues.
		*/
		bool SubCellBlocks(std::int32_t sx, std::int32_t sy) const noexcept;
		bool SubCellSupports(std::int32_t sx, std::int32_t sy) const noexcept;
		/** Whether a sub-cell under the body with its feet at pixel (px, py) blocks it. */
		bool IsBodyBlocked(std::int32_t px, std::int32_t py) const noexcept;
		/**
			(x, y) when passable, else the first passable cell of the squares of radius 1 … 6 around it,
			each read row by row from its top left; (−1, −1) when there is none.
		*/
		Vorn::Vector2i FindPassableCellNear(std::int32_t x, std::int32_t y) const noexcept;
		/** Whether (x, y), non-negative, lies inside the `w` × `h` byte grid and its byte is set. */
		static bool TestBit(const std::uint8_t* grid, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y) noexcept;
		/**
			Links every warp of `warps` to the passable tile at or near a target of its id; a later warp of
			the same tile replaces an earlier one's link. The last step of Build().
		*/
		void LinkWarps(Events::EventMap& eventMap);
		/** Takes in the event of one tile; always true, so the event map's visit goes on. */
		bool CollectEvent(const Events::EventMap::EventTile& tile, std::int32_t x, std::int32_t y);

		std::int32_t w = 0;
		std::int32_t h = 0;

		Haxel::Containers::SmallVector<std::int32_t, 0> subCells;
		/** Feet y in pixels of the body that fits in the tile, −1 when none fits. */
		Haxel::Containers::SmallVector<std::int32_t, 0> footY;
		/** 0, −8 or +8: where that body stands from the tile's centre column. */
		Haxel::Containers::SmallVector<std::int8_t, 0> footDx;
		Haxel::Containers::SmallVector<std::uint8_t, 0> supported;
		/** 1 vertical, 2 horizontal. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> springs;
		/** 10, 12, 16 or 20 for a vertical spring. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> springStrength;
		/** 1 something to hang from, 2 a pole. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> hang;
		/** 1 where a bridge or a moving platform is ground. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> surface;
		/** 5 + sign(speed x) + 3·sign(speed y) for a tube, 0 for none. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> tubeDir;
		Haxel::Containers::SmallVector<std::int8_t, 0> tubeSpeedX;
		Haxel::Containers::SmallVector<std::int8_t, 0> tubeSpeedY;
		/** 1 a flight pick-up, 2 a cell that ends flight. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> flight;
		Haxel::Containers::SmallVector<std::uint8_t, 0> hPoles;
		/** 1 where flying from a pick-up gets. */
		Haxel::Containers::SmallVector<std::uint8_t, 0> flightReach;

		/** Whether the space below the bottom row is floor. */
		bool bottomClosed = true;
		Haxel::Containers::SmallVector<RouteWarp, 4> warps;
		Haxel::Containers::SmallVector<RouteTile, 4> exits;
		Haxel::Containers::SmallVector<RouteTile, 4> bosses;
		/** The water line in pixels, and its tile row or NoWaterRow. */
		float waterLevel = 0.0f;
		std::int32_t waterRow = NoWaterRow;
		/** From a warp's tile to the passable tile its target lies in or near. */
		Vorn::HashMap<Vorn::Vector2i, Vorn::Vector2i> warpLinks;

	private:
		std::size_t IndexOf(std::int32_t x, std::int32_t y) const noexcept
		{
			return std::size_t(x) + std::size_t(y) * std::size_t(w);
		}
		bool IsInside(std::int32_t x, std::int32_t y) const noexcept
		{
			return x >= 0 && y >= 0 && x < w && y < h;
		}
		std::uint8_t SubCellCode(std::int32_t sx, std::int32_t sy) const noexcept;
		void Clear();
		void AddSpring(std::int32_t x, std::int32_t y, std::uint8_t kind, std::uint8_t strength);
		void BuildSubCells();
		void BuildStandPositions();
		void DropFloatingSprings();
		void BuildFlightReach();

		/** The map the build reads; null outside Build(). */
		Tiles::TileMap* _tileMap = nullptr;
	};
}
