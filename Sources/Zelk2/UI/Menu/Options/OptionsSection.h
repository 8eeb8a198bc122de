#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	class MenuLinkItem;

	/**
		The options menu, the same in the main menu and in the pause menu: five links, each opening a
		fresh subsection. It changes no preference itself; every subsection saves what it changed. Its
		rows grow with the view's height. Main thread.
	*/
	class OptionsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x8E91579A21C3A39Eull, ScrollableMenuSection)

		OptionsSection();
		~OptionsSection() override;

		/** Builds the list on the first visit; coming back keeps it and its selection. */
		void OnShow(IMenuContainer* root) override;
		/** Gives every link the row height of the new view. */
		void OnLayoutChanged(IMenuContainer* root) override;

		/** 32 up to a view 272 high, 40 from 400 on, growing evenly in between. */
		static float RowHeight(std::int32_t viewHeight) noexcept;
		/** The name the profile section starts with: the preference, else the system's user name, else "Unknown". */
		static Haxel::Containers::String SeedPlayerName(Haxel::Containers::StringView playerName, Haxel::Containers::StringView userName);

	private:
		/** Owned by the list; kept to change their height. */
		Haxel::Containers::SmallVector<MenuLinkItem*, 5> _items;
	};
}
