// The first section of the main menu: its entries with and without converted content and a resume
// file, navigation and the back action, the notice's folder, opening the folder without content,
// and "Continue" closing the view before resuming the saved game once.

#include "MainMenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

using MenuScreenTesting::MenuScreenTest;
using Zelk2::UI::Menu::BeginSection;
using Type = Zelk2::UI::Menu::BeginSection::ItemType;

namespace
{
	// Reduces the items to their types, so that one comparison checks both which entries there are
	// and their order.
	std::vector<Type> types(const BeginSection& section)
	{
		std::vector<Type> result;
		for (const BeginSection::Item& item : section.GetItems()) {
			result.push_back(item.Type);
		}
		return result;
	}

	/** Sets an environment variable for its lifetime. */
	class ScopedEnvironment
	{
	public:
		// The name is kept as a pointer and used again in the destructor, so it has to outlive the
		// object, as a string literal does. The old value is copied, since setenv may invalidate
		// what getenv returned.
		ScopedEnvironment(const char* name, const std::string& value) : _name(name)
		{
			if (const char* old = std::getenv(name)) {
				_old = old;
				_had = true;
			}
			::setenv(name, value.c_str(), 1);
		}
		~ScopedEnvironment()
		{
			if (_had) {
				::setenv(_name, _old.c_str(), 1);
			} else {
				::unsetenv(_name);
			}
		}

	private:
		const char* _name;
		std::string _old;
		// Tells a variable that was unset from one that was set but empty, so that the former is
		// removed again and not left behind as an empty string.
		bool _had = false;
	};
}

TEST_F(MenuScreenTest, TheEntriesFollowTheContentAndTheResumeFile)
{
	using Zelk2::RootControllerFlags::IsPlayable;
	struct Case
	{
		bool playable;
		bool resumable;
		std::vector<Type> entries;
	};
	// A resume file adds "Continue" only when there is playable content. Without content the
	// multiplayer entry goes too, while the story entry stays first.
	const Case cases[] = {
		{true, true, {Type::Continue, Type::PlayStory, Type::PlayMultiplayer, Type::Highscores, Type::Options, Type::About, Type::Quit}},
		{true, false, {Type::PlayStory, Type::PlayMultiplayer, Type::Highscores, Type::Options, Type::About, Type::Quit}},
		{false, true, {Type::PlayStory, Type::Highscores, Type::Options, Type::About, Type::Quit}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(std::to_string(c.playable) + std::to_string(c.resumable));
		// Changes the one bit and keeps the other flags. Both flags and resumable are set before
		// open(), so that the new menu is built from them.
		root.flags = (c.playable ? root.flags | IsPlayable : root.flags & ~std::uint32_t(IsPlayable));
		root.resumable = c.resumable;
		open();
		ASSERT_NE(top<BeginSection>(), nullptr);
		EXPECT_EQ(types(*top<BeginSection>()), c.entries);
		EXPECT_EQ(top<BeginSection>()->IsPlayable(), c.playable);
	}
}

// Wrapping works in both directions: Up from the first entry reaches the last, and Down from there
// returns to index 0. Moving plays the sound at 0.5, while the jump by Menu plays it at 0.6.
TEST_F(MenuScreenTest, UpWrapsToQuitAndMenuJumpsThere)
{
	root.flags &= ~std::uint32_t(Zelk2::RootControllerFlags::IsPlayable);
	open();
	BeginSection* section = top<BeginSection>();
	ASSERT_NE(section, nullptr);
	frames();
	tap(Vorn::KeySym::UP);
	EXPECT_EQ(section->GetItems()[std::size_t(section->GetSelectedIndex())].Type, Type::Quit);
	tap(Vorn::KeySym::DOWN);
	EXPECT_EQ(section->GetSelectedIndex(), 0);
	EXPECT_EQ(menu->sounds, (std::vector<std::string>{"MenuSelect 0.5", "MenuSelect 0.5"}));

	menu->sounds.clear();
	tap(Vorn::KeySym::ESCAPE);
	EXPECT_EQ(section->GetItems()[std::size_t(section->GetSelectedIndex())].Type, Type::Quit);
	// The second press comes with Quit already selected. The list below still holds the single
	// sound of the first press.
	tap(Vorn::KeySym::ESCAPE);
	EXPECT_EQ(menu->sounds, (std::vector<std::string>{"MenuSelect 0.6"})) << "on Quit, Menu does nothing";
}

TEST_F(MenuScreenTest, AShorterListSelectsItsLastEntry)
{
	root.resumable = true;
	open();
	// Fire and Menu count as held in the first frame after the menu opened.
	frames();
	BeginSection* section = top<BeginSection>();
	tap(Vorn::KeySym::ESCAPE);
	// With "Continue" there are seven entries, so Quit is at index 6, a position that the shorter
	// list won't have.
	ASSERT_EQ(section->GetSelectedIndex(), 6);
	root.resumable = false;
	// The message covers the section without removing it, so the pointer stays valid. Leaving the
	// message shows the section again, and it then has six entries, with the selection moved from
	// 6 to 5.
	Zelk2::UI::Menu::SimpleMessageSection::Show(menu.get(), "covering", false);
	menu->LeaveSection();
	ASSERT_EQ(section->GetItems().size(), 6u);
	EXPECT_EQ(section->GetSelectedIndex(), 5);
	EXPECT_EQ(section->GetItems()[5].Type, Type::Quit);
}

TEST_F(MenuScreenTest, TheNoticeShowsTheDataFolderUnderTheHomeFolderShortened)
{
	struct Case
	{
		const char* path;
		const char* home;
		const char* shown;
	};
	// The home folder matches with or without a final slash, but only as a whole folder name:
	// "/home/username" merely begins with the same letters as "/home/user". An empty home folder
	// shortens nothing.
	for (const Case& c : {Case{"/home/user/Games/data/", "/home/user", "~/Games/data/"}, Case{"/home/user/Games/data/", "/home/user/", "~/Games/data/"},
			 Case{"/home/username/data/", "/home/user", "/home/username/data/"}, Case{"/opt/games/data/", "/home/user", "/opt/games/data/"},
			 Case{"/home/user/data/", "", "/home/user/data/"}}) {
		EXPECT_EQ(Testing::str(BeginSection::ShortenHomePath(c.path, c.home)), c.shown) << c.path << " " << c.home;
	}

	Testing::TempDir home;
	std::filesystem::create_directories(home.file("Games/data"));
	// Set before the menu opens, so that the section finds the temporary folder as the home
	// folder. Being declared after it, this object restores HOME before the folder object is
	// destroyed.
	ScopedEnvironment environment("HOME", home.path());
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	// Replaces the data folder and passes the current content and cache paths back unchanged. The
	// folder is given without a final slash, and the notice shows it with one.
	resolver.SetContentRoots("", resolver.GetContentPath(), resolver.GetCachePath(), Testing::view(home.file("Games/data")));
	root.flags &= ~std::uint32_t(Zelk2::RootControllerFlags::IsPlayable);
	open();
	EXPECT_EQ(Testing::str(top<BeginSection>()->GetSourcePath()), "~/Games/data/");
}

TEST_F(MenuScreenTest, WithoutContentTheFirstEntryMakesAndOpensTheDataFolder)
{
	Testing::TempDir folder;
	// A stand-in for the desktop's opener.
	std::filesystem::create_directories(folder.file("bin"));
	ASSERT_TRUE(Testing::WriteFile(folder.file("bin/xdg-open"), "#!/bin/sh\nexit 0\n"));
	std::filesystem::permissions(folder.file("bin/xdg-open"), std::filesystem::perms::owner_all);
	ScopedEnvironment path("PATH", folder.file("bin"));
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	root.flags &= ~std::uint32_t(Zelk2::RootControllerFlags::IsPlayable);

	// Neither "Legacy" nor "Data" exists yet, so the entry has to create both levels before it can
	// open the folder.
	resolver.SetContentRoots("", resolver.GetContentPath(), resolver.GetCachePath(), Testing::view(folder.file("Legacy/Data")));
	open();
	frames();
	tap(Vorn::KeySym::RETURN);
	EXPECT_TRUE(std::filesystem::is_directory(folder.file("Legacy/Data")));
	EXPECT_EQ(menu->sounds, (std::vector<std::string>{"MenuSelect 0.6"}));
	EXPECT_NE(top<BeginSection>(), nullptr) << "nothing else opens";

	// A file where the folder should be: nothing to open, and no sound.
	ASSERT_TRUE(Testing::WriteFile(folder.file("Blocked"), "a file"));
	// "Blocked" is a plain file, so no folder can be created beneath it. The missing sound shows
	// that the entry noticed the failure.
	resolver.SetContentRoots("", resolver.GetContentPath(), resolver.GetCachePath(), Testing::view(folder.file("Blocked/Data")));
	open();
	frames();
	tap(Vorn::KeySym::RETURN);
	EXPECT_TRUE(menu->sounds.empty());
}

// Choosing "Continue" starts the closing animation, and the game is resumed when that ends. The
// section marks itself as starting in the meantime, which keeps further keys from moving the
// selection or resuming twice.
TEST_F(MenuScreenTest, ContinueClosesTheViewThenResumesOnceIgnoringInput)
{
	root.resumable = true;
	open();
	frames();
	BeginSection* section = top<BeginSection>();
	ASSERT_EQ(section->GetItems()[0].Type, Type::Continue);
	press(Vorn::KeySym::RETURN);
	frames();
	release(Vorn::KeySym::RETURN);
	EXPECT_TRUE(section->IsStarting());
	EXPECT_TRUE(menu->sounds.empty()) << "no sound";
	press(Vorn::KeySym::DOWN);
	// Down stays held for these frames. The count stops just short of the 40 that closing takes,
	// so there is no resume yet, and the two frames further down bring it.
	frames(38);
	EXPECT_EQ(root.resumes, 0);
	EXPECT_EQ(section->GetSelectedIndex(), 0) << "input is ignored while the view closes";
	frames(2);
	EXPECT_EQ(root.resumes, 1) << "the view closed in 40 frames";
	release(Vorn::KeySym::DOWN);
	// A new press of Return on the same entry, with 30 more frames to take effect, must not resume
	// the game a second time.
	tap(Vorn::KeySym::RETURN);
	frames(30);
	EXPECT_EQ(root.resumes, 1) << "only once";
	EXPECT_EQ(menu->GetSectionCount(), 1u);
}
