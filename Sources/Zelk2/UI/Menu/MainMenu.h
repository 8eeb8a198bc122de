#pragma once

// The main menu screen, as the root controller reaches it. This is its least form: a section stack
// that draws nothing. The menus replace the body.

#include "Vorn/Base/TypeId.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/UI/Menu/MenuSection.h"

#include <cstdint>

namespace Zelk2
{
	class IRootController;
}

namespace Zelk2::UI::Menu
{
	class MainMenu : public IScreenHandler, public MenuContainerBase
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x11C552C07C8F38F1ull, IScreenHandler)

		/** `afterIntro`: the intro played just before. */
		MainMenu(IRootController* root, bool afterIntro);
		~MainMenu() override;

		/** Returns the stack to its first section and shows it again. */
		void Reset();

		IRootController* GetRootController() const noexcept { return _root; }
		bool IsAfterIntro() const noexcept { return _afterIntro; }
		std::int32_t GetResetCount() const noexcept { return _resetCount; }

	private:
		IRootController* _root;
		bool _afterIntro;
		std::int32_t _resetCount;
	};
}
