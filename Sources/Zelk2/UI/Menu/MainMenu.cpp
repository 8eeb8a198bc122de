#include "Zelk2/UI/Menu/MainMenu.h"

namespace Zelk2::UI::Menu
{
	MainMenu::MainMenu(IRootController* root, bool afterIntro) : _root(root), _afterIntro(afterIntro), _resetCount(0) {}

	MainMenu::~MainMenu() = default;

	void MainMenu::Reset()
	{
		// The first section is the menu itself, which is no entry of the stack.
		while (GetCurrentSection() != nullptr) {
			LeaveSection();
		}
		_resetCount++;
	}
}
