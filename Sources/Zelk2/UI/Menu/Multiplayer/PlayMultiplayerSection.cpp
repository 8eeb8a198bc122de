/*
 * A scrollable section that so far only adds its translated title, looked up on every show.
 */
#include "Zelk2/UI/Menu/Multiplayer/PlayMultiplayerSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	PlayMultiplayerSection::PlayMultiplayerSection() {}

	PlayMultiplayerSection::~PlayMultiplayerSection() = default;

	void PlayMultiplayerSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("Play Multiplayer");
	}
}
