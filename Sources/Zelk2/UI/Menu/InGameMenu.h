#pragma once

// The pause menu of a running level. Sections that behave differently inside a level ask their
// container's type query for it, and read the level through it.

#include "Zelk2/UI/Menu/MenuContainerBase.h"

namespace Zelk2
{
	class LevelHandler;
}

namespace Zelk2::UI::Menu
{
	/**
		The menu container a level opens when it pauses. In this least form it holds the paused level
		for the sections that ask; the level's pause and resume build the rest on it.
		Main thread.
	*/
	class InGameMenu : public MenuContainerBase
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x6F0C2B9E4A1D7E35ull, MenuContainerBase)

		explicit InGameMenu(LevelHandler* root);
		~InGameMenu() override;

		/** The paused level. */
		LevelHandler* GetLevelHandler() const noexcept
		{
			return _root;
		}

	protected:
		LevelHandler* _root;
	};
}
