#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		"Gameplay": the gameplay preferences and the links to the enhancements, the language, the
		legacy data folder and the cache refresh. A change is in the preferences at once; the file is
		written when the section goes, if anything changed. In the pause menu the items that cannot
		change during a level are dimmed and the cache refresh is absent. Main thread.
	*/
	class GameplayOptionsSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0xB36F2A8D15E0C947ull, ScrollableMenuSection)

		GameplayOptionsSection();
		/** Writes the preferences when something changed. */
		~GameplayOptionsSection() override;

		/** Builds the list on the first visit; coming back from a subsection keeps it. */
		void OnShow(IMenuContainer* root) override;

		/** Opens the legacy data folder in the file manager, creating it first when it is missing. */
		static void BrowseSourceDirectory();

		/** What opens a folder in the desktop's file manager; false when it could not. */
		using DirectoryOpener = bool (*)(Haxel::Containers::StringView path);
		/** Test seam: null gives the file system's opener back. */
		static void SetDirectoryOpener(DirectoryOpener opener) noexcept;

	private:
		bool _isDirty;
	};
}
