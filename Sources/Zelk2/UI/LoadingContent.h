#pragma once

// The one table of what the loading screen draws from its metadata "UI/Loading": the animation
// state of the icon and the sheet behind it. The screen names its icon through it, and the
// generator of the shipped content (scripts/generate-loading-content.cpp) writes the metadata and
// draws the sheet from it, so the metadata always holds what the screen asks for.

#include "Shared/Containers/StringView.h"
#include "Zelk2/AnimState.h"

#include <cstdint>

namespace Zelk2::UI
{
	/** The loading screen's metadata. */
	inline constexpr Haxel::Containers::StringView LoadingMetadataPath = "UI/Loading";

	namespace LoadingElement
	{
		/** The animated icon in the bottom-right corner. */
		inline constexpr AnimState Icon = AnimState(0);
	}

	/** One animation of the loading metadata, drawn by the content generator and shipped in Content/Animations. */
	struct LoadingSheet
	{
		/** The key of the animation in the metadata. */
		const char* Name;
		AnimState State;
		/** Under "Animations/". */
		const char* Path;
		/** One frame's size and the frames, side by side. */
		std::int32_t FrameWidth;
		std::int32_t FrameHeight;
		std::int32_t FrameCount;
		/** The metadata's "FrameRate": with the canvas clock, one turn of 8 frames takes about a second. */
		std::int32_t FrameRate;
	};

	inline constexpr LoadingSheet LoadingSheets[] = {
		{"Icon", LoadingElement::Icon, "UI/loading_icon.aura", 32, 32, 8, 6},
	};
}
