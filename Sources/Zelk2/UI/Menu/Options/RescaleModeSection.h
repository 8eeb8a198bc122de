#pragma once

#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

#include <cstdint>

namespace Zelk2::UI::Menu
{
	/**
		"Select Rescale Mode": the nine ways of scaling the rendered picture to the window. Choosing
		another mode stores it and writes the preferences at once; choosing any goes back. Main thread.
	*/
	class RescaleModeSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xD2E6185B7C0F94A3ull, ScrollableMenuSection)

		RescaleModeSection();
		~RescaleModeSection() override;

		/** Builds the list with the current mode selected and centred. */
		void OnShow(IMenuContainer* root) override;
		/**
			The action of each mode's item: a mode other than the current one replaces the low four bits
			(a CRT mode also clears antialiasing), is saved at once and announced as a graphics change;
			then the section is left in every case.
		*/
		void OnModeSelected(std::uint8_t mode);
	};
}
