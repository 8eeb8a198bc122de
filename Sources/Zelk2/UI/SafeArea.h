#pragma once

// The user's safe-area margins (PreferencesCache::SafeAreaMargins), which keep text and icons clear
// of hidden or rounded display edges: every element anchored to a screen edge is placed inside the
// rectangle these return. The margins are read at every call, so a change shows on the next frame.

#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2::UI
{
	/**
		`rect` shrunk by the four margins, each taken from the view's width (left, right) or height
		(top, bottom) in tenths of a percent and rounded to whole pixels. A side pair that leaves no
		room collapses to width (or height) 0 at the rectangle's centre. Main thread.
	*/
	Vorn::Rectf ApplySafeAreaInsets(const Vorn::Rectf& rect, const Vorn::Vector2i& viewSize);
	/** `rect` unchanged while every margin is 0, else ApplySafeAreaInsets(). Main thread. */
	Vorn::Rectf ApplySafeArea(const Vorn::Rectf& rect, const Vorn::Vector2i& viewSize);
	/** One margin in pixels of a view side of `viewExtent` pixels: 0 for margin 0, else rounded with halves away from zero. */
	float SafeAreaInset(std::int32_t viewExtent, std::uint16_t margin);
}
