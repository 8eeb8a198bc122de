#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/MenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The question the main menu asks on the first start: the legacy or the reforged way of playing.
		In this least form it leaves at once, asking nothing and saving nothing; the first-run section
		replaces the body. Main thread.
	*/
	class FirstRunSection : public MenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x6F945D78C3117314ull, MenuSection)

		FirstRunSection();
		~FirstRunSection() override;

		/** Leaves the section. */
		void OnUpdate(float timeMult) override;
		void OnDraw(Canvas* canvas) override;
		void OnTouchEvent(const Vorn::TouchEvent& event, const Vorn::Vector2i& viewSize) override;
	};
}
