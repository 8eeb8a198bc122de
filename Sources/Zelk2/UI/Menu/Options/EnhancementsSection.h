#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		"Enhancements": the switches of the remake's optional behaviour, under a heading of its own
		with an explanatory line that slides in on every visit. A change is in the preferences at once;
		the file is written when the section goes, if anything changed. Main thread.
	*/
	class EnhancementsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x1E84C07B9D2A536Full, ScrollableMenuSection)

		EnhancementsSection();
		/** Writes the preferences when something changed. */
		~EnhancementsSection() override;

		/** Below the heading and its explanatory line: (x, y + 58, width, height - 99). */
		Vorn::Recti GetClipRectangle(const Vorn::Recti& contentBounds) override;
		void OnShow(IMenuContainer* root) override;
		/** The heading's slide, then Menu or the list. */
		void OnUpdate(float timeMult) override;
		/** The panel sliding down with the explanatory line; the title stays. */
		void OnDraw(Canvas* canvas) override;

		/** 0 when the section is made, 1 once the heading is in place. */
		float GetHeaderAnimation() const noexcept
		{
			return _headerAnimation;
		}

	private:
		float _headerAnimation;
		bool _isDirty;
	};
}
