#include "Zelk2/UI/Menu/CustomLevelSelectSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	CustomLevelSelectSection::CustomLevelSelectSection(bool multiplayer, bool privateServer, bool localSplitscreen) : _multiplayer(multiplayer), _privateServer(privateServer), _localSplitscreen(localSplitscreen) {}

	CustomLevelSelectSection::~CustomLevelSelectSection() = default;

	void CustomLevelSelectSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("Play Custom Levels");
	}
}
