// The language list: which catalogs it lists and from where, the preselection, and what choosing a
// language does to the catalog, the preferences and the menu.

#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/ContentTestSupport.h"
#include "Zelk2/PreferencesTestSupport.h"

#include <Support/MoCatalogWriter.h>
#include <Support/TestSupport.h>

#include <Vorn/Base/I18n.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Options/LanguageSelectSection.h>
#include <Zelk2/UI/Menu/Core/MenuItems.h>
#include <Zelk2/UI/Menu/Options/OptionsSection.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::LanguageSelectSection;

namespace
{
	// The container is declared last and destroyed first, so its sections are gone before the
	// folders they read from and write to.
	class LanguageSelectTest : public ::testing::Test
	{
	protected:
		LanguageSelectTest()
		{
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			// Puts the test's own folder in the user's place, which comes first, and hands the
			// other three paths back unchanged.
			resolver.SetContentRoots(Testing::view(user.path()), resolver.GetContentPath(), resolver.GetCachePath(), resolver.GetSourcePath());
			setPreference("");
			// What the container opens when the menu is reset; the tests recognise a restarted
			// menu by finding this section.
			container.firstSection = [] { return std::make_unique<Zelk2::UI::Menu::OptionsSection>(); };
		}
		~LanguageSelectTest() override
		{
			container.clearSections();
			// The catalog belongs to the whole process; left loaded, it would translate the
			// captions that later tests compare.
			Vorn::I18n::Get().Unload();
			setPreference("");
		}

		static void setPreference(const char* code)
		{
			// Clears the whole buffer first, so that "de" after "pt-br" leaves no rest behind. The
			// copy brings no terminator of its own, so the code must be shorter than the buffer.
			std::memset(PreferencesCache::Language, 0, sizeof(PreferencesCache::Language));
			std::memcpy(PreferencesCache::Language, code, std::strlen(code));
		}

		// The entry with the empty key is the header of a gettext catalog. "Gameplay" gets the
		// same translation in every file, while `options` differs, so a test can tell which file
		// was loaded.
		void writeCatalog(const std::string& folder, const std::string& name, const std::string& options)
		{
			std::filesystem::create_directories(folder + "/Translations");
			Testing::WriteFile(folder + "/Translations/" + name, Testing::WriteMoCatalog({{"", "Language-Team: Test\n"}, {"Gameplay", "Spiel"}, {"Options", options}}));
		}
		std::string contentFolder() const
		{
			return Testing::str(Zelk2::ContentResolver::Get().GetContentPath());
		}

		/** Chooses entry `index` by keys, as the user does: the choice runs inside the section's own update. */
		void choose(LanguageSelectSection* section, std::int32_t index)
		{
			section->GetList()->SetSelectedIndex(index, false);
			container.frame();
			// Choosing can restart the menu or leave the section, so `section` must not be used
			// after this.
			container.tap(Vorn::KeySym::RETURN);
		}

		// The catalogs have to be in place before this, as the tests write them first and then
		// compare the list the section was opened with.
		LanguageSelectSection* show()
		{
			auto section = std::make_unique<LanguageSelectSection>();
			LanguageSelectSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			container.frame();
			return raw;
		}

		// Captions in list order, English first. The cast expects each row to be a `MenuLinkItem`.
		std::vector<std::string> captions(LanguageSelectSection* section)
		{
			std::vector<std::string> result;
			for (const auto& item : section->GetList()->Items) {
				result.push_back(Testing::str(static_cast<Zelk2::UI::Menu::MenuLinkItem*>(item.get())->Caption));
			}
			return result;
		}

		PreferencesTesting::PreferencesFolder folder;
		ContentTesting::ContentFolder content;
		Testing::TempDir user;
		MenuTesting::TestContainer container;
	};
}

TEST_F(LanguageSelectTest, WithoutCatalogsOnlyEnglishIsListed)
{
	LanguageSelectSection* section = show();
	// A row is the language's name, a colour code for the dimmed rest, a middle dot and the
	// catalog's code. English needs no file.
	EXPECT_EQ(captions(section), (std::vector<std::string>{"English \f[c:#707070]\xc2\xb7 en"}));
	EXPECT_EQ(section->GetList()->SelectedIndex, 0);
}

TEST_F(LanguageSelectTest, TheUsersCatalogHidesTheShippedOneAndIsMarked)
{
	// The same file name in both folders must give one row, not two.
	writeCatalog(user.path(), "de.mo", "Optionen (user)");
	writeCatalog(contentFolder(), "de.mo", "Optionen");
	// The literal is split because a hex escape takes in all hex digits that follow, and the "e"
	// of "es" would become part of it.
	writeCatalog(contentFolder(), "pt-br.mo", "Op\xc3\xa7\xc3\xb5" "es");
	// Neither this name nor the text file below may appear, which leaves English, de and pt-br:
	// the three rows asserted.
	writeCatalog(contentFolder(), "pt_BR1.mo", "too long");
	writeCatalog(contentFolder(), "notes.txt", "not a catalog");
	LanguageSelectSection* section = show();
	std::vector<std::string> listed = captions(section);
	ASSERT_EQ(listed.size(), 3u);
	// The mark after the code is a superscript plus. The name comes from `GetLanguageName`, so the
	// test does not fix its spelling.
	const std::string german = std::string(Testing::str(Vorn::I18n::GetLanguageName("de"))) + " \f[c:#707070]\xc2\xb7 de\xe2\x81\xba";
	EXPECT_EQ(listed[1], german) << "the user's catalog comes first, marked";
	EXPECT_NE(listed[2].find("\xc2\xb7 pt-br"), std::string::npos);
	EXPECT_EQ(listed[2].find("\xe2\x81\xba"), std::string::npos) << "shipped catalogs are not marked";

	choose(section, 1);
	// The text from the user's file, not the shipped "Optionen", shows which of the two was
	// loaded.
	EXPECT_EQ(Testing::str(Vorn::I18n::Get().GetTranslation("Options")), "Optionen (user)");
	EXPECT_EQ(Testing::str(PreferencesCache::GetLanguage()), "de");
	EXPECT_TRUE(std::filesystem::exists(folder.file("Zelk2.config")));
	EXPECT_EQ(container.resets, 1);
	// The language list is gone and the first section stands alone, built after the catalog was
	// loaded, so its first row "Gameplay" reads "Spiel".
	ASSERT_EQ(container.GetSectionCount(), 1u);
	auto* restarted = container.GetCurrentSection()->As<Zelk2::UI::Menu::OptionsSection>();
	ASSERT_NE(restarted, nullptr) << "the menu starts again at its first section";
	EXPECT_EQ(Testing::str(static_cast<Zelk2::UI::Menu::MenuLinkItem*>(restarted->GetList()->Items[0].get())->Caption), "Spiel") << "translated";
}

TEST_F(LanguageSelectTest, TheStoredLanguageIsPreselectedWhateverItsCase)
{
	writeCatalog(contentFolder(), "de.mo", "Optionen");
	// The file name is in capitals while the preference is in small letters; the caption shows
	// small letters too.
	writeCatalog(contentFolder(), "CS.mo", "Mo\xc5\xbenosti");
	setPreference("cs");
	LanguageSelectSection* section = show();
	ASSERT_EQ(section->GetList()->Items.size(), 3u);
	// The row is found by its caption, so the test does not depend on how the two catalogs are
	// sorted.
	const std::int32_t selected = section->GetList()->SelectedIndex;
	EXPECT_NE(captions(section)[std::size_t(selected)].find("\xc2\xb7 cs"), std::string::npos);

	// Choosing it stores the file's own case, which the start-up loading finds again.
	choose(section, selected);
	EXPECT_EQ(Testing::str(PreferencesCache::GetLanguage()), "CS");
	// Unloaded first, so the next line has to read the file again. On a file system that tells
	// case apart, "cs" would not find "CS.mo", which is why the file's own spelling is stored.
	Vorn::I18n::Get().Unload();
	EXPECT_TRUE(PreferencesCache::TryLoadLanguage(PreferencesCache::GetLanguage()));
}

TEST_F(LanguageSelectTest, ACatalogThatFailsLeavesAndKeepsThePreference)
{
	std::filesystem::create_directories(contentFolder() + "/Translations");
	// The file is listed by its name and fails only when it is chosen, since its contents are no
	// catalog.
	Testing::WriteFile(contentFolder() + "/Translations/fr.mo", "not a catalog at all");
	setPreference("de");
	// Lies under the language list, so there is a section to go back to.
	container.SwitchToSection(std::make_unique<Zelk2::UI::Menu::OptionsSection>());
	LanguageSelectSection* section = show();
	ASSERT_EQ(section->GetList()->Items.size(), 2u);
	choose(section, 1);
	// Lets the transition back finish before the current section is checked.
	for (int i = 0; i < 20; i++) {
		container.frame();
	}
	EXPECT_EQ(Testing::str(PreferencesCache::GetLanguage()), "de");
	EXPECT_FALSE(std::filesystem::exists(folder.file("Zelk2.config")));
	EXPECT_EQ(container.resets, 0);
	EXPECT_NE(container.GetCurrentSection()->As<Zelk2::UI::Menu::OptionsSection>(), nullptr) << "back where it came from";
}

TEST_F(LanguageSelectTest, EnglishUnloadsTheCatalog)
{
	writeCatalog(contentFolder(), "de.mo", "Optionen");
	setPreference("de");
	// Loads a catalog first, so that there is something to unload; the stored preference alone
	// does not load it.
	ASSERT_TRUE(PreferencesCache::TryLoadLanguage("de"));
	LanguageSelectSection* section = show();
	EXPECT_EQ(section->GetList()->SelectedIndex, 1);
	choose(section, 0);
	// Without a catalog a text comes back as it was asked for, where "Optionen" would mean that
	// German is still loaded.
	EXPECT_EQ(Testing::str(Vorn::I18n::Get().GetTranslation("Options")), "Options");
	EXPECT_TRUE(PreferencesCache::GetLanguage().empty());
	EXPECT_EQ(container.resets, 1);
}
