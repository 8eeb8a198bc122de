#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Primitives/Vector3.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
	class Viewport;
}

namespace Zelk2::Rendering
{
	struct LayerEffectTargets;
}

namespace Zelk2::Tiles
{
	/**
		What the tile map calls back on the level that holds it; the tile map never owns it. Main
		thread.
	*/
	class ITileMapOwner
	{
	public:
		/** Plays a common sound; the caller releases the player at once. */
		virtual std::shared_ptr<Vorn::AudioBufferPlayer> PlayCommonSfx(Haxel::Containers::StringView identifier, const Vorn::Vector3f& pos,
			float gain, float pitch) = 0;
		/** The destructible tile (tx, ty) advanced by `amount` steps. */
		virtual void OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount) = 0;
		/** A freezing shot hit a weapon-destructible tile centred at (x, y) pixels. */
		virtual void OnTileFrozen(std::int32_t x, std::int32_t y) = 0;
		/** What the special layers read of the view whose main viewport is `viewport` (the one being drawn), or null. */
		virtual Rendering::LayerEffectTargets* FindViewportForCamera(Vorn::Viewport* viewport) = 0;
		/** The map's view-related data changed. */
		virtual void OnTileMapChanged() = 0;

	protected:
		ITileMapOwner() = default;
		~ITileMapOwner() = default;
		ITileMapOwner(const ITileMapOwner&) = default;
		ITileMapOwner& operator=(const ITileMapOwner&) = default;
	};
}
