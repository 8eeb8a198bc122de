#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The "Sounds" page of the options. In this least form it shows its title and goes back with
		Menu; its own page replaces the body. Main thread.
	*/
	class SoundsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x5B2E8C1F93A4D706ull, ScrollableMenuSection)

		SoundsSection();
		~SoundsSection() override;

		void OnShow(IMenuContainer* root) override;
	};
}
