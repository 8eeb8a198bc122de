#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"
#include "Zelk2/UI/PerformanceOverlay.h"

namespace Zelk2::UI::Menu
{
	/**
		"Graphics": display and rendering preferences, with links to the rescale modes and the safe
		area. Most changes tell the container at once so that the picture around the menu shows them;
		the file is written when the section goes, if anything changed. While "Performance Metrics" is
		on, the section shows the frame rate in the safe area's top right corner, and with "Detailed"
		the overlay below it. Main thread.
	*/
	class GraphicsOptionsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x4A7D20E9C8B3F561ull, ScrollableMenuSection)

		GraphicsOptionsSection();
		/** Writes the preferences when something changed. */
		~GraphicsOptionsSection() override;

		void OnShow(IMenuContainer* root) override;
		/** Lets the overlay's target go; the next update after showing again makes it anew. */
		void OnHide() override;
		/** The overlay's upkeep, then Menu or the list. */
		void OnUpdate(float timeMult) override;
		/** The list, then the frame rate and the overlay while the metrics are on. */
		void OnDraw(Canvas* canvas) override;

		/** The step of a resolution in percent: index by value (a value between two steps counts as the larger), moved by `direction`, clamped. */
		static std::uint8_t StepRenderingResolution(std::uint8_t value, std::int32_t direction) noexcept;
		static std::uint8_t StepLightingResolution(std::uint8_t value, std::int32_t direction) noexcept;
		/** Turns the detailed frame statistics on exactly while `metrics` is 2, starting them afresh when they come on. */
		static void ApplyProfilerSwitch(std::uint8_t metrics) noexcept;

		const PerformanceOverlay& GetPerformanceOverlay() const noexcept
		{
			return _performanceOverlay;
		}

	private:
		bool _isDirty;
		Haxel::Containers::String _screenResolutionText;
		Haxel::Containers::String _renderingResolutionText;
		Haxel::Containers::String _lightingResolutionText;
		PerformanceOverlay _performanceOverlay;
	};
}
