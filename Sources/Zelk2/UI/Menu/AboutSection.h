#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The credits. In this least form it shows its title and goes back with Menu; the about section
		replaces the body.
		Main thread.
	*/
	class AboutSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x88E7E802B627EF1Dull, ScrollableMenuSection)

		AboutSection();
		~AboutSection() override;

		/** Shows the title. */
		void OnShow(IMenuContainer* root) override;
	};
}
