#include "Zelk2/UI/Menu/InGameMenu.h"

namespace Zelk2::UI::Menu
{
	InGameMenu::InGameMenu(LevelHandler* root) : _root(root) {}

	InGameMenu::~InGameMenu() = default;
}
