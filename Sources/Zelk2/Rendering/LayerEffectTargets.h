#pragma once

// What the tile map's x-ray and blur-behind layers draw with: a player view's targets, which the
// view fills and the tile map reads without knowing the view.

#include <cstdint>

namespace Vorn
{
	class Texture;
	class Viewport;
}

namespace Zelk2::Rendering
{
	/**
		What the tile map's special layers read of a view while its main viewport is drawn (found
		through ITileMapOwner::FindViewportForCamera()).
	*/
	struct LayerEffectTargets
	{
		/** The viewport that draws the level's scene for this view. */
		Vorn::Viewport* MainViewport = nullptr;
		/** The actor silhouettes of the last frame: what x-ray layers uncover; null while there is none. */
		Vorn::Texture* SpriteTexture = nullptr;
		/** The highest depth of the x-ray layers drawn this frame; the silhouette pass draws the actors below it and resets it. */
		std::uint16_t XRayDepth = 0;
		/** What lies behind blur-behind layers, blurred; null without it. */
		Vorn::Texture* BlurredScene = nullptr;
		/** What lies behind blur-behind layers, sharp; null without it. */
		Vorn::Texture* SceneCopy = nullptr;
	};
}
