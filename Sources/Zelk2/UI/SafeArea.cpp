/*
 * Turns the margins, held in tenths of a percent, into whole-pixel insets and shrinks a rectangle
 * by them. ApplySafeArea returns early when all four are 0 and otherwise passes on to
 * ApplySafeAreaInsets, which asks SafeAreaInset once per side; nothing is stored between calls.
 */
#include "Zelk2/UI/SafeArea.h"

#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <cmath>

namespace Zelk2::UI
{
	float SafeAreaInset(std::int32_t viewExtent, std::uint16_t margin)
	{
		// Single precision, in this order: 700 px at 0.5 % is 3.5000002 and rounds to 4.
		return (margin == 0 ? 0.0f : std::round(float(viewExtent) * float(margin) * 0.001f));
	}

	Vorn::Rectf ApplySafeAreaInsets(const Vorn::Rectf& rect, const Vorn::Vector2i& viewSize)
	{
		const std::uint16_t* margins = PreferencesCache::SafeAreaMargins;
		const float left = SafeAreaInset(viewSize.X, margins[0]);
		const float top = SafeAreaInset(viewSize.Y, margins[1]);
		const float right = SafeAreaInset(viewSize.X, margins[2]);
		const float bottom = SafeAreaInset(viewSize.Y, margins[3]);

		Vorn::Rectf result = rect;
		result.W = rect.W - left - right;
		result.H = rect.H - top - bottom;
		if (result.W >= 0.0f) {
			result.X = rect.X + left;
		} else {
			// With W 100 and insets of 60 each, the width would be -20, so the result is 0 wide at
			// X + 50, the middle of `rect` whatever the two margins are.
			result.X = rect.X + rect.W * 0.5f;
			result.W = 0.0f;
		}
		if (result.H >= 0.0f) {
			result.Y = rect.Y + top;
		} else {
			result.Y = rect.Y + rect.H * 0.5f;
			result.H = 0.0f;
		}
		return result;
	}

	Vorn::Rectf ApplySafeArea(const Vorn::Rectf& rect, const Vorn::Vector2i& viewSize)
	{
		const std::uint16_t* margins = PreferencesCache::SafeAreaMargins;
		if (margins[0] == 0 && margins[1] == 0 && margins[2] == 0 && margins[3] == 0) {
			return rect;
		}
		return ApplySafeAreaInsets(rect, viewSize);
	}
}
