/*
 * Turns a level's tiles and events into per-tile grids that tell where a body fits, what carries
 * it, and where springs, tubes, flight and warps take it. Build runs the steps in a fixed order,
 * because later ones read what earlier ones left. Events fill the special grids, tiles become
 * 2-bit sub-cell codes, and those codes give each tile its standing position. Dropping springs,
 * spreading flight and linking warps then rely on these positions. The queries at the end serve
 * both the building steps and users of the finished grids.
 */
#include "Zelk2/Multiplayer/RaceRoute/RouteGrid.h"

#include "Zelk2/EventType.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/Tiles/TileSet.h"

#include <algorithm>
#include <array>
#include <deque>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** What an event does to the grids. */
		enum class RouteEventEffect : std::uint8_t
		{
			None,
			/** `hang` = 1. */
			Hang,
			/** `hang` = 2. */
			Pole,
			// `hPoles` = 1. It is kept apart from `hang`, so it does not make a cell passable by
			// itself.
			HorizontalPole,
			// Params 0 and 1 are the signed speeds, from which the direction code is derived.
			Tube,
			WaterLevel,
			/** An exit unless param 0 is 4. */
			Exit,
			// `flight` = 2: flight reaches this cell but does not spread on from it.
			EndFlight,
			/** A warp when param 2 is 0. */
			Warp,
			Spring,
			// `surface` = 1 on the clear tiles of its row that it spans.
			Bridge,
			// `hang` and `surface` = 1 on the unblocked tiles of the disc it moves in.
			MovingPlatform,
			/** A vertical spring of strength 12. */
			Bouncer,
			FlightPickUp,
			// Has no entry in the rule list; the range of boss types sets it.
			Boss,
			/** A spring when it holds one. */
			Container,
			/** A flight pick-up when param 0 is 2. */
			MorphMonitor,
		};

		struct RouteEventRule
		{
			EventType Type;
			RouteEventEffect Effect;
		};

		// The one list of the events route generation reads; every other event is no part of a route.
		constexpr RouteEventRule RouteEventRules[] = {
			{EventType::Vine, RouteEventEffect::Hang},
			{EventType::Hook, RouteEventEffect::Hang},
			{EventType::Updraft, RouteEventEffect::Hang},
			{EventType::SwingingVine, RouteEventEffect::Hang},
			{EventType::PoleVertical, RouteEventEffect::Pole},
			{EventType::Pole, RouteEventEffect::Pole},
			{EventType::PoleHorizontal, RouteEventEffect::HorizontalPole},
			{EventType::Tube, RouteEventEffect::Tube},
			{EventType::WaterLevel, RouteEventEffect::WaterLevel},
			{EventType::EndOfLevel, RouteEventEffect::Exit},
			{EventType::SignEol, RouteEventEffect::Exit},
			{EventType::RemoveFlight, RouteEventEffect::EndFlight},
			{EventType::WarpOrigin, RouteEventEffect::Warp},
			{EventType::Spring, RouteEventEffect::Spring},
			{EventType::Bridge, RouteEventEffect::Bridge},
			{EventType::MovingPlatform, RouteEventEffect::MovingPlatform},
			{EventType::PinballBumper, RouteEventEffect::Bouncer},
			{EventType::PinballPaddle, RouteEventEffect::Bouncer},
			{EventType::Airboard, RouteEventEffect::FlightPickUp},
			{EventType::Copter, RouteEventEffect::FlightPickUp},
			{EventType::CarrotFlyCollectible, RouteEventEffect::FlightPickUp},
			{EventType::CrateContainer, RouteEventEffect::Container},
			{EventType::BarrelContainer, RouteEventEffect::Container},
			{EventType::PowerUpMorphMonitor, RouteEventEffect::MorphMonitor},
		};
		/** The bosses: every type of this range. */
		constexpr std::uint16_t FirstBossEvent = std::uint16_t(EventType::Quorbit);
		constexpr std::uint16_t LastBossEvent = std::uint16_t(EventType::Gorp);
		/** Types outside this range are none of a route's. */
		constexpr std::uint16_t FirstRouteEvent = 8;
		// Also sizes the effect table. A rule with a higher type would index past the array during
		// constant evaluation and not compile, while one below the first route event would compile
		// but be skipped by CollectEvent.
		constexpr std::uint16_t LastRouteEvent = 126;

		// Spreads the rules into a table indexed by event type, so that an event costs one lookup.
		// Entries without a rule stay zero, which is None; the bosses are written last and would
		// win over a rule in their range.
		constexpr std::array<RouteEventEffect, LastRouteEvent + 1> MakeRouteEventEffects()
		{
			std::array<RouteEventEffect, LastRouteEvent + 1> effects{};
			for (const RouteEventRule& rule : RouteEventRules) {
				effects[std::uint16_t(rule.Type)] = rule.Effect;
			}
			for (std::uint16_t type = FirstBossEvent; type <= LastBossEvent; type++) {
				effects[type] = RouteEventEffect::Boss;
			}
			return effects;
		}
		constexpr std::array<RouteEventEffect, LastRouteEvent + 1> RouteEventEffects = MakeRouteEventEffects();

		// A tile is 4 by 4 sub-cells of 8 pixels; at two bits each, its 16 codes exactly fill one
		// 32-bit word.
		constexpr std::int32_t TileSize = 32;
		constexpr std::int32_t SubCellSize = 8;
		constexpr std::int32_t SubCellsPerTile = 4;
		/** Destructible kinds as the sprite layer stores them. */
		constexpr std::uint8_t DestructibleByTrigger = 16;
		/** The top row of sub-cells one-way, the rest empty: a trigger tile is stood on, never in the way. */
		constexpr std::int32_t TriggerTileCode = 0xAA;
		/** More blocked sample pixels than this make a sub-cell solid rather than one-way. */
		constexpr std::int32_t OneWaySampleLimit = 3;

		// Rounds down for a positive divisor, where plain division rounds towards zero: -1 / 8
		// gives -1 here, not 0. A body in the top row can reach above the map, and those pixels
		// must not fall into sub-row 0.
		constexpr std::int32_t FloorDiv(std::int32_t value, std::int32_t divisor) noexcept
		{
			const std::int32_t quotient = value / divisor;
			return (value % divisor != 0 && value < 0 ? quotient - 1 : quotient);
		}

		constexpr std::int32_t Sign(std::int32_t value) noexcept
		{
			return (value > 0) - (value < 0);
		}

		// Joins two parameter bytes, low byte first: 0x2C, 0x01 gives 300.
		std::uint16_t ParamWord(const std::uint8_t* params, std::size_t first) noexcept
		{
			return std::uint16_t(params[first] | (params[first + 1] << 8));
		}

		/** Destroyable by the player: a weapon, speed or special tile is no wall for a route. */
		bool IsPlayerDestructible(std::uint8_t kind) noexcept
		{
			return kind == 1 || kind == 2 || kind == 8;
		}

		// The destructible kind of a sprite layer tile, or 0 when there is no tile, which the
		// callers treat as not destructible.
		std::uint8_t DestructibleKind(Tiles::TileMap& tileMap, std::int32_t x, std::int32_t y, std::int32_t w)
		{
			const Tiles::LayerTile* tile = tileMap.GetTile(tileMap.GetSpriteLayerIndex(), std::uint64_t(x) + std::uint64_t(y) * std::uint64_t(w));
			return (tile != nullptr ? std::uint8_t(tile->DestructType) : 0);
		}
	}

	// Returns false and leaves the grids empty when the map has no sprite layer or no area.
	// `waterLevel` is a pixel height that water events may still change.
	bool RouteGrid::Build(Tiles::TileMap& tileMap, Events::EventMap& eventMap, float waterLevel)
	{
		// Needed before the resizes: they zero only newly added elements, so values of an earlier
		// level would otherwise survive.
		Clear();
		const Vorn::Vector2i size = tileMap.GetSize();
		if (tileMap.GetSpriteLayerIndex() < 0 || size.X < 1 || size.Y < 1) {
			return false;
		}
		w = size.X;
		h = size.Y;
		const std::size_t count = std::size_t(w) * std::size_t(h);
		subCells.resize(count, 0);
		footY.resize(count, 0);
		footDx.resize(count, 0);
		supported.resize(count, 0);
		springs.resize(count, 0);
		springStrength.resize(count, 0);
		hang.resize(count, 0);
		surface.resize(count, 0);
		tubeDir.resize(count, 0);
		tubeSpeedX.resize(count, 0);
		tubeSpeedY.resize(count, 0);
		flight.resize(count, 0);
		hPoles.resize(count, 0);
		flightReach.resize(count, 0);
		// Set before the events are read, since they take the minimum with it.
		this->waterLevel = waterLevel;
		// Borrowed for the event and sub-cell steps, and reset before returning so that no pointer
		// to the map outlives the call.
		_tileMap = &tileMap;

		eventMap.ForEachEvent([this](Events::EventMap::EventTile& tile, std::int32_t x, std::int32_t y) { return CollectEvent(tile, x, y); });
		BuildSubCells();

		// Probes the tile just below the first clear tile of the last row to learn whether the map
		// is closed underneath. With no clear tile in that row it stays closed. SubCellCode reads
		// the answer, so it must be known before standing positions are sought.
		bottomClosed = true;
		for (std::int32_t x = 0; x < w; x++) {
			if (tileMap.IsTileClear(x, h - 1)) {
				bottomClosed = !tileMap.IsTileClear(x, h);
				break;
			}
		}

		BuildStandPositions();
		DropFloatingSprings();
		// The tile row holding the water's surface: 1000 pixels gives row 31. A level above the
		// map is clamped to row 0, and one at or below the bottom edge means no water.
		waterRow = (this->waterLevel < float(h) * float(TileSize) ? std::max(0, std::int32_t(this->waterLevel / float(TileSize))) : NoWaterRow);
		BuildFlightReach();
		LinkWarps(eventMap);
		_tileMap = nullptr;
		return true;
	}

	void RouteGrid::Clear()
	{
		w = 0;
		h = 0;
		// A braced list of pointers needs one common type, so the grids are grouped by element
		// type. A new grid has to be added here as well as to the resizes in Build.
		for (auto* grid : {&subCells, &footY}) {
			grid->clear();
		}
		for (auto* grid : {&footDx, &tubeSpeedX, &tubeSpeedY}) {
			grid->clear();
		}
		for (auto* grid : {&supported, &springs, &springStrength, &hang, &surface, &tubeDir, &flight, &hPoles, &flightReach}) {
			grid->clear();
		}
		bottomClosed = true;
		warps.clear();
		exits.clear();
		bosses.clear();
		waterLevel = 0.0f;
		waterRow = NoWaterRow;
		warpLinks.clear();
	}

	void RouteGrid::AddSpring(std::int32_t x, std::int32_t y, std::uint8_t kind, std::uint8_t strength)
	{
		// Param 1 (the spring's orientation): 0 up, 4 and 5 sideways; others are no part of a route.
		const std::size_t index = IndexOf(x, y);
		if (kind == 4 || kind == 5) {
			springs[index] = 2;
		} else if (kind == 0) {
			springs[index] = 1;
			// 0 gives 10, 2 gives 20, and any other value 16. Sideways springs store no strength.
			springStrength[index] = (strength == 0 ? 10 : (strength == 2 ? 20 : 16));
		}
	}

	bool RouteGrid::CollectEvent(const Events::EventMap::EventTile& tile, std::int32_t x, std::int32_t y)
	{
		const std::uint16_t type = std::uint16_t(tile.Type);
		// Both checks guard indexing: the type selects an entry of the effect table, the position
		// one of the grids.
		if (type < FirstRouteEvent || type > LastRouteEvent || !IsInside(x, y)) {
			return true;
		}
		const std::uint8_t* params = tile.Params;
		const std::size_t index = IndexOf(x, y);
		switch (RouteEventEffects[type]) {
			case RouteEventEffect::None:
				break;
			case RouteEventEffect::Hang:
				hang[index] = 1;
				break;
			case RouteEventEffect::Pole:
				hang[index] = 2;
				break;
			case RouteEventEffect::HorizontalPole:
				hPoles[index] = 1;
				break;
			case RouteEventEffect::Tube: {
				const std::int8_t speedX = std::int8_t(params[0]);
				const std::int8_t speedY = std::int8_t(params[1]);
				tubeSpeedX[index] = speedX;
				tubeSpeedY[index] = speedY;
				// Numbers the nine directions 1 to 9, with 5 for no movement, so that 0 is left to
				// mean no tube. Speeds 3 and -2 give 5 + 1 - 3 = 3.
				tubeDir[index] = std::uint8_t(5 + Sign(speedX) + 3 * Sign(speedY));
				break;
			}
			case RouteEventEffect::WaterLevel:
				// Pixel rows grow downwards, so the smallest value is the highest water, and that
				// one wins whatever the order of events.
				waterLevel = std::min(waterLevel, float(ParamWord(params, 0)));
				break;
			case RouteEventEffect::Exit:
				if (params[0] != 4) {
					exits.push_back({x, y});
				}
				break;
			case RouteEventEffect::EndFlight:
				flight[index] = 2;
				break;
			case RouteEventEffect::Warp:
				if (params[2] == 0) {
					warps.push_back({x, y, params[0]});
				}
				break;
			case RouteEventEffect::Spring:
				AddSpring(x, y, params[1], params[0]);
				break;
			case RouteEventEffect::Bridge: {
				// Half the width word, plus one tile of margin at either end: a word of 7 at
				// column 10 covers columns 9 to 14. Columns outside the map and tiles that are not
				// clear are left out.
				const std::int32_t last = x + ParamWord(params, 0) / 2 + 1;
				for (std::int32_t c = std::max(0, x - 1); c <= last && c < w; c++) {
					if (_tileMap->IsTileClear(c, y)) {
						surface[IndexOf(c, y)] = 1;
					}
				}
				break;
			}
			case RouteEventEffect::MovingPlatform: {
				// Param 3 counts steps of 12 pixels, rounded up to whole tiles: 8 gives 96 pixels,
				// so 3 tiles. Zero is taken as one tile.
				const std::int32_t radius = (params[3] != 0 ? (params[3] * 12 + 31) / 32 : 1);
				for (std::int32_t dy = -radius; dy <= radius; dy++) {
					for (std::int32_t dx = -radius; dx <= radius; dx++) {
						const std::int32_t tx = x + dx;
						const std::int32_t ty = y + dy;
						// Keeps to a disc rather than the square, and must come before the lookups
						// below, which need a cell inside the map.
						if (dx * dx + dy * dy > radius * radius || !IsInside(tx, ty)) {
							continue;
						}
						const std::uint8_t kind = DestructibleKind(*_tileMap, tx, ty, w);
						// `hang` makes the cell passable and `surface` makes it carry, so walls in
						// the platform's path must not be marked.
						if (kind == DestructibleByTrigger || _tileMap->IsTileClear(tx, ty) || IsPlayerDestructible(kind) || _tileMap->IsTileOneWay(tx, ty)) {
							hang[IndexOf(tx, ty)] = 1;
							surface[IndexOf(tx, ty)] = 1;
						}
					}
				}
				break;
			}
			case RouteEventEffect::Bouncer:
				springs[index] = 1;
				springStrength[index] = 12;
				break;
			case RouteEventEffect::FlightPickUp:
				flight[index] = 1;
				break;
			case RouteEventEffect::Boss:
				bosses.push_back({x, y});
				break;
			case RouteEventEffect::Container:
				// Params 0 and 1 name the held event; its own parameters follow three places later
				// than in a placed spring, so strength is param 3 and orientation param 4.
				if (ParamWord(params, 0) == std::uint16_t(EventType::Spring)) {
					AddSpring(x, y, params[4], params[3]);
				}
				break;
			case RouteEventEffect::MorphMonitor:
				if (params[0] == 2) {
					flight[index] = 1;
				}
				break;
		}
		return true;
	}

	// Packs each tile into one word of 16 codes, where bit 0 blocks a body and bit 1 carries one.
	// A partly filled tile is sampled sub-cell by sub-cell; any other gets one code throughout.
	void RouteGrid::BuildSubCells()
	{
		Tiles::TileMap& tileMap = *_tileMap;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const std::uint8_t kind = DestructibleKind(tileMap, x, y, w);
				std::int32_t& cellCodes = subCells[IndexOf(x, y)];
				if (kind == DestructibleByTrigger) {
					cellCodes = TriggerTileCode;
					continue;
				}
				// Built unsigned: the codes of the last sub-cell reach the sign bit.
				std::uint32_t word = 0;
				// Leaves the word at the 0 it was resized with, so that the whole tile is empty.
				if (IsPlayerDestructible(kind) || tileMap.IsTileClear(x, y)) {
					continue;
				}
				const bool oneWay = tileMap.IsTileOneWay(x, y);
				const Tiles::LayerTile* layerTile = tileMap.GetTile(tileMap.GetSpriteLayerIndex(), IndexOf(x, y));
				std::int32_t tileInSet = -1;
				const Tiles::TileSetPart* part =
					(layerTile != nullptr ? tileMap.ResolveTile(tileMap.ResolveAnimatedTile(layerTile->TileId), tileInSet) : nullptr);
				// Just a mask that is neither empty nor full is worth sampling. A tile that cannot
				// be resolved, or whose index is out of range, is handled as uniform instead.
				const bool partial = part != nullptr && part->Data != nullptr && tileInSet >= 0 && tileInSet < part->Data->TileCount &&
					!part->Data->IsMaskEmpty.test(std::uint64_t(tileInSet)) && !part->Data->IsMaskFilled.test(std::uint64_t(tileInSet));
				if (partial) {
					for (std::int32_t r = 0; r < SubCellsPerTile; r++) {
						for (std::int32_t c = 0; c < SubCellsPerTile; c++) {
							// Counts blocked pixels among 16 samples, at offsets 1, 3, 5 and 7
							// both ways.
							std::int32_t blocked = 0;
							for (std::int32_t sampleY = 1; sampleY < SubCellSize; sampleY += 2) {
								for (std::int32_t sampleX = 1; sampleX < SubCellSize; sampleX += 2) {
									const std::int32_t px = x * TileSize + c * SubCellSize + sampleX;
									const std::int32_t py = y * TileSize + r * SubCellSize + sampleY;
									blocked += (tileMap.IsTileClearAtPixel(px, py) ? 0 : 1);
								}
							}
							if (blocked > 0) {
								// One to three blocked samples are a thin edge: it carries a body
								// but does not stop it. From four on the sub-cell is solid, unless
								// the whole tile is one-way.
								const std::uint32_t code = (blocked > OneWaySampleLimit && !oneWay ? SubCellSolid : SubCellOneWay);
								// Column 1 of row 2 lands at bit 2 * (1 + 4 * 2) = 18; SubCellCode
								// uses the same layout.
								word |= code << (2 * (c + SubCellsPerTile * r));
							}
						}
					}
				} else if (!tileMap.IsTileClearAtPixel(x * TileSize + TileSize / 2, y * TileSize + TileSize / 2)) {
					// The pixel at the tile's centre has decided for all 16 sub-cells.
					const std::uint32_t code = (oneWay ? SubCellOneWay : SubCellSolid);
					for (std::int32_t cell = 0; cell < SubCellsPerTile * SubCellsPerTile; cell++) {
						word |= code << (2 * cell);
					}
				}
				cellCodes = std::int32_t(word);
			}
		}
	}

	// Gives each tile one place for a body 16 pixels wide and 24 high: `footY` is the pixel row
	// just under its feet, `footDx` its shift from the tile's centre. All shifts are tried for a
	// carried place before a floating one is accepted.
	void RouteGrid::BuildStandPositions()
	{
		constexpr std::int32_t Offsets[] = {0, -8, 8};
		// A body on something first, from the highest place; else one in the air, from the lowest.
		constexpr std::int32_t StandingTops[] = {-8, 0, 8, 16};
		constexpr std::int32_t FloatingTops[] = {16, 8, 0, -8};
		// Must equal the height IsBodyBlocked tests with.
		constexpr std::int32_t BodyHeight = 24;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const std::size_t index = IndexOf(x, y);
				const std::int32_t centre = x * TileSize + TileSize / 2;
				bool found = false;
				for (std::int32_t dx : Offsets) {
					const std::int32_t px = centre + dx;
					for (std::int32_t top : StandingTops) {
						// In row 2 a top of 8 gives 64 + 8 + 24 = 96, the first pixel row of tile
						// row 3, so the body stands on that tile.
						const std::int32_t py = y * TileSize + top + BodyHeight;
						if (IsBodyBlocked(px, py)) {
							continue;
						}
						const std::int32_t feetRow = FloorDiv(py, SubCellSize);
						bool carried = false;
						// One carrying sub-cell anywhere under the 16 pixels of width is enough,
						// so a body may stand half over an edge.
						for (std::int32_t sx = FloorDiv(px - 8, SubCellSize); sx <= FloorDiv(px + 7, SubCellSize) && !carried; sx++) {
							carried = SubCellSupports(sx, feetRow);
						}
						if (carried) {
							footY[index] = py;
							footDx[index] = std::int8_t(dx);
							supported[index] = 1;
							found = true;
							break;
						}
					}
					if (found) {
						break;
					}
				}
				for (std::int32_t i = 0; i < 3 && !found; i++) {
					for (std::int32_t top : FloatingTops) {
						const std::int32_t py = y * TileSize + top + BodyHeight;
						if (!IsBodyBlocked(centre + Offsets[i], py)) {
							footY[index] = py;
							footDx[index] = std::int8_t(Offsets[i]);
							supported[index] = 0;
							found = true;
							break;
						}
					}
				}
				if (!found) {
					// Marks a tile with no room for a body. Real values start at 16, so they
					// cannot be mistaken for it.
					footY[index] = -1;
					footDx[index] = 0;
					supported[index] = 0;
				}
			}
		}
	}

	// Works from the bottom row up: a moved spring lands in a row already visited and is not moved
	// twice, and a lower spring can leave its cell before one above looks for room.
	void RouteGrid::DropFloatingSprings()
	{
		// A spring placed in the air falls onto the ground within two tiles below it, as it does in play.
		for (std::int32_t y = h - 1; y >= 0; y--) {
			for (std::int32_t x = 0; x < w; x++) {
				const std::size_t index = IndexOf(x, y);
				if (springs[index] == 0 || supported[index] != 0) {
					continue;
				}
				for (std::int32_t feetY = y * TileSize + 16; feetY <= y * TileSize + 88; feetY += SubCellSize) {
					const std::int32_t subRow = FloorDiv(feetY, SubCellSize);
					// Just the two middle sub-columns count as ground, so a ledge at the tile's
					// side does not catch the spring.
					if (!SubCellSupports(4 * x + 1, subRow) && !SubCellSupports(4 * x + 2, subRow)) {
						continue;
					}
					// Turns the ground's height into the tile the spring rests in. From row 5,
					// ground at pixel 224 gives 212 / 32 = row 6, directly above that ground.
					const std::int32_t row = FloorDiv(feetY - 12, TileSize);
					// When the ground lies in the spring's own row, or the target already has a
					// spring, it stays where it is.
					if (row > y && row < h && springs[IndexOf(x, row)] == 0) {
						springs[IndexOf(x, row)] = springs[index];
						springStrength[IndexOf(x, row)] = springStrength[index];
						springs[index] = 0;
						springStrength[index] = 0;
					}
					// The first ground found ends the search even if the spring was not moved, as
					// it cannot fall through it.
					break;
				}
			}
		}
	}

	// Floods outwards from the passable flight pick-ups over passable cells in eight directions,
	// marking where a flying player can get.
	void RouteGrid::BuildFlightReach()
	{
		std::deque<Vorn::Vector2i> queue;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				if (flight[IndexOf(x, y)] == 1 && IsCellPassable(x, y)) {
					flightReach[IndexOf(x, y)] = 1;
					queue.emplace_back(x, y);
				}
			}
		}
		while (!queue.empty()) {
			const Vorn::Vector2i cell = queue.front();
			queue.pop_front();
			// The cell keeps its mark but passes flight no further.
			if (flight[IndexOf(cell.X, cell.Y)] == 2) {
				continue;
			}
			for (std::int32_t dy = -1; dy <= 1; dy++) {
				for (std::int32_t dx = -1; dx <= 1; dx++) {
					const std::int32_t nx = cell.X + dx;
					const std::int32_t ny = cell.Y + dy;
					// IsCellPassable also rejects cells outside the map, so it has to come before
					// the grid is indexed. Cells are marked when queued, hence none is queued
					// twice.
					if ((dx == 0 && dy == 0) || !IsCellPassable(nx, ny) || flightReach[IndexOf(nx, ny)] != 0) {
						continue;
					}
					// A diagonal step squeezes past no corner.
					if (dx != 0 && dy != 0 && (!IsCellPassable(nx, cell.Y) || !IsCellPassable(cell.X, ny))) {
						continue;
					}
					flightReach[IndexOf(nx, ny)] = 1;
					queue.emplace_back(nx, ny);
				}
			}
		}
	}

	void RouteGrid::LinkWarps(Events::EventMap& eventMap)
	{
		for (const RouteWarp& warp : warps) {
			const Vorn::Vector2f target = eventMap.GetWarpTarget(std::uint32_t(warp.Id));
			// Written as a negated test so that a target that is not a number is skipped along
			// with negative ones.
			if (!(target.X >= 0.0f && target.Y >= 0.0f)) {
				continue;
			}
			// The target may lie in a cell where no body fits, so the nearest usable one is taken;
			// without one the warp gets no link.
			const Vorn::Vector2i destination = FindPassableCellNear(std::int32_t(target.X / float(TileSize)), std::int32_t(target.Y / float(TileSize)));
			if (destination.X >= 0) {
				warpLinks.insertOrAssign(Vorn::Vector2i(warp.X, warp.Y), destination);
			}
		}
	}

	// A cell counts when a body fits in it, even floating, or when a tube or something to hang on
	// is there. Ask only after BuildStandPositions: until then the zeros in `footY` would read as
	// room everywhere.
	bool RouteGrid::IsCellPassable(std::int32_t x, std::int32_t y) const noexcept
	{
		if (!IsInside(x, y)) {
			return false;
		}
		const std::size_t index = IndexOf(x, y);
		return footY[index] >= 0 || tubeDir[index] != 0 || hang[index] != 0;
	}

	bool RouteGrid::HasSupport(std::int32_t x, std::int32_t y) const noexcept
	{
		if (IsInside(x, y)) {
			const std::size_t index = IndexOf(x, y);
			if (supported[index] != 0 || surface[index] != 0 || springs[index] != 0) {
				return true;
			}
		}
		// A bridge or spring one tile down also carries. The `supported` flag of that tile is not
		// asked, since it describes a body standing there, not here.
		if (IsInside(x, y + 1)) {
			const std::size_t below = IndexOf(x, y + 1);
			return surface[below] != 0 || springs[below] != 0;
		}
		return false;
	}

	// Answers for sub-cells outside the map too: the sides are walls, the bottom follows
	// `bottomClosed`, and above the top the first sub-row is repeated.
	std::uint8_t RouteGrid::SubCellCode(std::int32_t sx, std::int32_t sy) const noexcept
	{
		if (sx < 0 || sx >= SubCellsPerTile * w) {
			return SubCellSolid;
		}
		if (sy >= SubCellsPerTile * h) {
			return (bottomClosed ? SubCellSolid : SubCellEmpty);
		}
		if (sy < 0) {
			sy = 0;
		}
		const std::int32_t word = subCells[IndexOf(sx / SubCellsPerTile, sy / SubCellsPerTile)];
		const std::int32_t shift = 2 * (sx % SubCellsPerTile + SubCellsPerTile * (sy % SubCellsPerTile));
		// The mask also drops the copies of the sign bit that shifting a negative word brings in.
		return std::uint8_t((word >> shift) & 3);
	}

	bool RouteGrid::SubCellBlocks(std::int32_t sx, std::int32_t sy) const noexcept
	{
		return (SubCellCode(sx, sy) & 1) != 0;
	}

	bool RouteGrid::SubCellSupports(std::int32_t sx, std::int32_t sy) const noexcept
	{
		return (SubCellCode(sx, sy) & 2) != 0;
	}

	// `px` is the body's middle and `py` the row just under its feet, which is itself not tested.
	// For 48 and 96 it checks sub-columns 5 and 6 in sub-rows 9 to 11. One-way sub-cells do not
	// block.
	bool RouteGrid::IsBodyBlocked(std::int32_t px, std::int32_t py) const noexcept
	{
		const std::int32_t lastColumn = FloorDiv(px + 7, SubCellSize);
		const std::int32_t lastRow = FloorDiv(py - 1, SubCellSize);
		for (std::int32_t sy = FloorDiv(py - 24, SubCellSize); sy <= lastRow; sy++) {
			for (std::int32_t sx = FloorDiv(px - 8, SubCellSize); sx <= lastColumn; sx++) {
				if (SubCellBlocks(sx, sy)) {
					return true;
				}
			}
		}
		return false;
	}

	// Searches growing squares around the cell, so a hit lies in the nearest ring; within a ring
	// the upper row wins, then the left column. Returns (-1, -1) when nothing within the radius is
	// passable.
	Vorn::Vector2i RouteGrid::FindPassableCellNear(std::int32_t x, std::int32_t y) const noexcept
	{
		if (IsCellPassable(x, y)) {
			return Vorn::Vector2i(x, y);
		}
		for (std::int32_t r = 1; r <= NearSearchRadius; r++) {
			for (std::int32_t cy = y - r; cy <= y + r; cy++) {
				for (std::int32_t cx = x - r; cx <= x + r; cx++) {
					if (IsCellPassable(cx, cy)) {
						return Vorn::Vector2i(cx, cy);
					}
				}
			}
		}
		return Vorn::Vector2i(-1, -1);
	}

	// Each cell is a whole byte and any non-zero value counts as set. Cells past the right or
	// bottom edge read as unset; `x` and `y` must not be negative.
	bool RouteGrid::TestBit(const std::uint8_t* grid, std::int32_t w, std::int32_t h, std::int32_t x, std::int32_t y) noexcept
	{
		return x < w && y < h && grid[std::size_t(x) + std::size_t(y) * std::size_t(w)] != 0;
	}
}
