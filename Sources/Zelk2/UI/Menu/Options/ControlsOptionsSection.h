#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		"Controls": the remapping of each local player, the touch controls, four input preferences, the
		input diagnostics and the reset of every binding. A change is in the preferences at once; the
		file is written when the section goes, if anything changed. Main thread.
	*/
	class ControlsOptionsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x60A9F47D3E2B18C5ull, ScrollableMenuSection)

		ControlsOptionsSection();
		/** Writes the preferences when something changed. */
		~ControlsOptionsSection() override;

		/** Builds the list on the first visit; coming back from a subsection keeps it. */
		void OnShow(IMenuContainer* root) override;

	private:
		bool _isDirty;
	};
}
