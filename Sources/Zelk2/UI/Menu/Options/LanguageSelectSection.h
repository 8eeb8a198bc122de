#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/TypeId.h"
#include "Zelk2/UI/Menu/Core/ScrollableMenuSection.h"

namespace Zelk2::UI::Menu
{
	/**
		"Language": English and every translation catalog found in the "Translations" folders of the
		user content, the cache and the content, a folder earlier in that order hiding a catalog of the
		same code in a later one. Choosing a language loads it, stores it, writes the preferences and
		has the container start its sections again, now translated. Main thread.
	*/
	class LanguageSelectSection : public ScrollableMenuSection
	{
	public:
		VORN_TYPE_ID(RuntimeCast, 0x83D51F6C0B9E2A47ull, ScrollableMenuSection)

		LanguageSelectSection();
		~LanguageSelectSection() override;

		/** Scans the folders and builds the list on the first visit. */
		void OnShow(IMenuContainer* root) override;

	private:
		/** Unloads the catalog, clears the preference, saves and resets the container. */
		static void ChooseEnglish(IMenuContainer* root);
		/** Loads `path`; on failure leaves the section with the preference untouched. */
		static void ChooseCatalog(IMenuContainer* root, Haxel::Containers::StringView path);
	};
}
