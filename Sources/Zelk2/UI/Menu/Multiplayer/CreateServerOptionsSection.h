#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		Sets up and starts a server for a level. In this least form it shows its title and goes back
		with Menu; the server options replace the body.
		Main thread.
	*/
	class CreateServerOptionsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x815C2A41F03615CBull, ScrollableMenuSection)

		CreateServerOptionsSection(Haxel::Containers::StringView levelName, Haxel::Containers::StringView previousEpisodeName, bool privateServer);
		~CreateServerOptionsSection() override;

		/** Shows the title. */
		void OnShow(IMenuContainer* root) override;

		Haxel::Containers::StringView GetLevelName() const noexcept
		{
			return _levelName;
		}

		Haxel::Containers::StringView GetPreviousEpisodeName() const noexcept
		{
			return _previousEpisodeName;
		}

		bool GetPrivateServer() const noexcept
		{
			return _privateServer;
		}

	private:
		/** The level to start: "episode/level". */
		Haxel::Containers::String _levelName;
		/** The episode whose completion record the players carry; empty for none. */
		Haxel::Containers::String _previousEpisodeName;
		/** The server is not published. */
		bool _privateServer;
	};
}
