/*
 * Takes the profile values into its own members at construction and sets the translated title on
 * show; nothing here changes the values or writes them back.
 */
#include "Zelk2/UI/Menu/Options/UserProfileSection.h"

#include "Vorn/Base/I18n.h"

namespace Zelk2::UI::Menu
{
	UserProfileSection::UserProfileSection(Haxel::Containers::StringView playerName, std::uint32_t playerColors, std::uint8_t customColorMode)
		: _playerName(playerName), _playerColors(playerColors), _customColorMode(customColorMode)
	{
	}

	UserProfileSection::~UserProfileSection() = default;

	void UserProfileSection::OnShow(IMenuContainer* root)
	{
		ScrollableMenuSection::OnShow(root);
		_title = Vorn::I18n::Get().GetTranslation("User Profile");
	}
}
