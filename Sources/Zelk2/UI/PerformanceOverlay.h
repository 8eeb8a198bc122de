#pragma once

// The detailed frame statistics drawn over a screen: frame times by phase, draw counts and memory.

#include "Shared/Containers/String.h"

#include <cstdint>

namespace Zelk2::UI
{
	class Canvas;
	class Font;

	/**
		The detailed performance overlay. In this least form its text lists the published frame
		statistics line by line and its target is the laid-out text, drawn straight on the canvas;
		the overlay's own page replaces the body with a render target of its own. Main thread.
	*/
	class PerformanceOverlay
	{
	public:
		PerformanceOverlay();
		~PerformanceOverlay();
		PerformanceOverlay(const PerformanceOverlay&) = delete;
		PerformanceOverlay& operator=(const PerformanceOverlay&) = delete;

		/** Makes the text again when the statistics were published since the last call; true then. */
		bool UpdateText();
		/** Lays the text out for `font` (null: headless) within `maxHeight` pixels and keeps the result as the target. */
		void UpdateLayout(Font* font, float maxHeight);
		/** Lets the target go: back to the state of a new overlay. */
		void Release();
		/** Draws the target with its top right corner at (x, y). */
		void DrawTarget(Canvas* canvas, std::uint16_t z, float x, float y) const;

		bool HasTarget() const noexcept
		{
			return _hasTarget;
		}
		Haxel::Containers::StringView GetText() const noexcept
		{
			return _text;
		}

	private:
		Haxel::Containers::String _text;
		Font* _font;
		float _maxHeight;
		/** The publication the text was made from; 0 before the first. */
		std::uint32_t _publication;
		bool _hasTarget;
	};
}
