#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The "Refresh Cache" page of the gameplay options. In this least form it shows its title and goes
		back with Menu; its own page replaces the body. Main thread.
	*/
	class RefreshCacheSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x47E9B3D2051AC86Eull, ScrollableMenuSection)

		RefreshCacheSection();
		~RefreshCacheSection() override;

		void OnShow(IMenuContainer* root) override;
	};
}
