#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		The multiplayer menu: joining a server, creating a public or private server, and local
		split-screen games. In this least form it shows its title and goes back with Menu; the
		multiplayer menus replace the body.
		Main thread.
	*/
	class PlayMultiplayerSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x50C191728C541241ull, ScrollableMenuSection)

		PlayMultiplayerSection();
		~PlayMultiplayerSection() override;

		/** Shows the title. */
		void OnShow(IMenuContainer* root) override;
	};
}
