#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		Lists the levels of no episode and starts the chosen one. In this least form it shows its
		title and goes back with Menu, and scans nothing; the custom level selection replaces the body.
		Main thread.
	*/
	class CustomLevelSelectSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xB6C006B43155FD43ull, ScrollableMenuSection)

		CustomLevelSelectSection(bool multiplayer, bool privateServer, bool localSplitscreen);
		~CustomLevelSelectSection() override;

		/** Shows the title. */
		void OnShow(IMenuContainer* root) override;

		bool GetMultiplayer() const noexcept
		{
			return _multiplayer;
		}

		bool GetPrivateServer() const noexcept
		{
			return _privateServer;
		}

		bool GetLocalSplitscreen() const noexcept
		{
			return _localSplitscreen;
		}

	private:
		/** A multiplayer game: split screen or server. */
		bool _multiplayer;
		/** With a server, it is not published. */
		bool _privateServer;
		/** A local split-screen game rather than a server. */
		bool _localSplitscreen;
	};
}
