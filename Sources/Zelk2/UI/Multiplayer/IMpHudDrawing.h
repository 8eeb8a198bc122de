#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"
#include "Zelk2/UI/Alignment.h"

#include <cstdint>

namespace Zelk2::Actors::Multiplayer
{
	class MpPlayer;
}

namespace Zelk2::UI::Multiplayer
{
	/**
		What the rules of a game mode may draw on the multiplayer HUD: shadowed texts and elements and the
		compact standings. The HUD implements it and hands itself to the rules while it draws a player's
		view; positions are in HUD pixels, scales are multiplied by the HUD's own. Main thread.
	*/
	class IMpHudDrawing
	{
	public:
		virtual ~IMpHudDrawing() = default;

		/** `text` with its shadow `shadowOffset` below it; `fontKind` 1 is the medium font, any other the small one. */
		virtual void DrawStringShadow(std::int32_t fontKind, Haxel::Containers::StringView text, Alignment alignment, const Vorn::Colorf& color,
			float x, float y, float shadowOffset, float scale, float charSpacing, float angleOffset, float variance, float speed) = 0;
		/** An element of the HUD's sprites (`kind` 1 and 2 their own, any other a default one) with its shadow `shadowOffset` below it. */
		virtual void DrawElementShadow(std::int32_t kind, Alignment alignment, const Vorn::Colorf& color, float x, float y, float shadowOffset,
			float scaleX, float scaleY) = 0;
		/** The compact standings of the view `view` shows for `player`. */
		virtual void DrawStandings(const Vorn::Rectf& view, Actors::Multiplayer::MpPlayer* player) = 0;

	protected:
		IMpHudDrawing() = default;
		IMpHudDrawing(const IMpHudDrawing&) = default;
		IMpHudDrawing& operator=(const IMpHudDrawing&) = default;
	};
}
