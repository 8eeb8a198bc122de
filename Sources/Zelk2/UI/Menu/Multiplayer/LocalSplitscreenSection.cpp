/*
 * Keeps the level and the two episode names for its getters, and sets a translated title when
 * shown.
 */
#include "Zelk2/UI/Menu/Multiplayer/LocalSplitscreenSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	LocalSplitscreenSection::LocalSplitscreenSection(Haxel::Containers::StringView levelName, Haxel::Containers::StringView previousEpisodeName, Haxel::Containers::StringView continueEpisodeName) : _levelName(levelName), _previousEpisodeName(previousEpisodeName), _continueEpisodeName(continueEpisodeName) {}

	LocalSplitscreenSection::~LocalSplitscreenSection() = default;

	void LocalSplitscreenSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		// Looked up on every show, after the base class has done its own part.
		_title = Vorn::I18n::Get().GetTranslation("Create Local Splitscreen Game");
	}
}
