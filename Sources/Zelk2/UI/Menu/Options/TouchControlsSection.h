#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The "Touch Controls" page of the options. In this least form it shows its title and goes back with
		Menu; its own page replaces the body. Main thread.
	*/
	class TouchControlsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x2D7A4E9B61C3F058ull, ScrollableMenuSection)

		TouchControlsSection();
		~TouchControlsSection() override;

		void OnShow(IMenuContainer* root) override;
	};
}
