#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The options menu. In this least form it shows its title and goes back with Menu; the options
		sections replace the body.
		Main thread.
	*/
	class OptionsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x8E91579A21C3A39Eull, ScrollableMenuSection)

		OptionsSection();
		~OptionsSection() override;

		/** Shows the title. */
		void OnShow(IMenuContainer* root) override;
	};
}
