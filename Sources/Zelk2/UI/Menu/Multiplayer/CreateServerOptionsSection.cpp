/*
 * Keeps the chosen level, the previous episode and the private flag for its getters, and sets a
 * translated title when shown.
 */
#include "Zelk2/UI/Menu/Multiplayer/CreateServerOptionsSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	CreateServerOptionsSection::CreateServerOptionsSection(Haxel::Containers::StringView levelName, Haxel::Containers::StringView previousEpisodeName, bool privateServer) : _levelName(levelName), _previousEpisodeName(previousEpisodeName), _privateServer(privateServer) {}

	CreateServerOptionsSection::~CreateServerOptionsSection() = default;

	void CreateServerOptionsSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		// Looked up on every show, after the base class has done its own part.
		_title = Vorn::I18n::Get().GetTranslation("Create Server");
	}
}
