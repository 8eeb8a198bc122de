#pragma once

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		Sets up a local split-screen game of a level. In this least form it shows its title and goes
		back with Menu; the split-screen setup replaces the body.
		Main thread.
	*/
	class LocalSplitscreenSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xCB0CAD1E4D604263ull, ScrollableMenuSection)

		LocalSplitscreenSection(Haxel::Containers::StringView levelName, Haxel::Containers::StringView previousEpisodeName, Haxel::Containers::StringView continueEpisodeName);
		~LocalSplitscreenSection() override;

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

		Haxel::Containers::StringView GetContinueEpisodeName() const noexcept
		{
			return _continueEpisodeName;
		}

	private:
		/** The level to start: "episode/level". */
		Haxel::Containers::String _levelName;
		/** The episode whose completion record the players carry; empty for none. */
		Haxel::Containers::String _previousEpisodeName;
		/** The episode whose continuation record to use; empty for none. */
		Haxel::Containers::String _continueEpisodeName;
	};
}
