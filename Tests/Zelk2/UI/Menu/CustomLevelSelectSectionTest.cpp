// The custom level selection: the scan over the content roots (first file of a name, order, the
// playlist entry, the level flags, the names with their authors, files that are refused), the
// selection by held keys and by taps, starting a level in each mode, leaving while the scan runs
// and keeping the selection through the final sort; the picture of the selected level once the selection has rested and drawn beside its row (CustomLevelSelectSectionPreviewTest).

#include "../../Formats/Fixtures/LevelFileWriter.h"
#include "MenuTestSupport.h"

#include <Support/TestSupport.h>

#include <Vorn/Graphics/Texture.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/Multiplayer/CreateServerOptionsSection.h>
#include <Zelk2/UI/Menu/CustomLevelSelectSection.h>
#include <Zelk2/UI/Menu/Multiplayer/LocalSplitscreenSection.h>
#include <Zelk2/UI/Menu/StartGameOptionsSection.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

using Fixtures::LevelFile;
using Fixtures::LevelFileWriter;
using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::CustomLevelSelectSection;

namespace
{
	struct DrawnText
	{
		std::string text;
		float x = 0.0f;
		float y = 0.0f;
		std::uint16_t z = 0;
		float scale = 0.0f;
	};

	struct DrawnRect
	{
		float x = 0.0f;
		float y = 0.0f;
		std::uint16_t z = 0;
		Vorn::Vector2f size;
		bool textured = false;
	};

	/** A container that keeps the texts, rectangles and pictures drawn. */
	class RecordingContainer final : public MenuTesting::TestContainer
	{
	public:
		// Keeps what the tests compare: the text, its place, its layer and its scale. The
		// character offset is left as it came.
		void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t&, float x, float y, std::uint16_t z, Zelk2::UI::Alignment,
			const Vorn::Colorf&, float scale, float, float, float, float, float, float) override
		{
			// The text is copied, because the view may point into a list entry that changes or
			// goes away after the draw.
			texts.push_back({std::string(text.data(), text.size()), x, y, z, scale});
		}
		void DrawSolid(float x, float y, std::uint16_t z, Zelk2::UI::Alignment, Vorn::Vector2f size, const Vorn::Colorf&, bool) override
		{
			rects.push_back({x, y, z, size, false});
		}
		void DrawTexture(const Vorn::Texture&, float x, float y, std::uint16_t z, Zelk2::UI::Alignment, Vorn::Vector2f size, const Vorn::Colorf&,
			bool) override
		{
			rects.push_back({x, y, z, size, true});
		}

		// Finds the first text that matches exactly, or null. The pointer leads into `texts` and
		// is void after the next draw, which clears that vector.
		const DrawnText* findText(const std::string& text) const
		{
			for (const DrawnText& drawn : texts) {
				if (drawn.text == text) {
					return &drawn;
				}
			}
			return nullptr;
		}

		std::vector<DrawnText> texts;
		std::vector<DrawnRect> rects;
	};

	/** Three content roots (user content, content, cache), headless; a 640 × 360 menu. */
	class CustomLevelSelectTest : public ::testing::Test
	{
	protected:
		// The preference is static and shared with other tests in the process, so its value is
		// kept here and put back by the destructor.
		CustomLevelSelectTest() : _unlock(PreferencesCache::AllowCheatsUnlock)
		{
			PreferencesCache::AllowCheatsUnlock = false;
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetHeadless(true);
			resolver.SetContentRoots(Testing::view(_folder.file("user")), Testing::view(_folder.file("content")), Testing::view(_folder.file("cache")),
				Testing::view(_folder.file("source")));
			container.ComputeUiViewSize(container.viewSize);
		}

		~CustomLevelSelectTest() override
		{
			// Sections go first: one may still be scanning on its thread, which uses the hook and
			// the content roots reset below.
			container.clearSections();
			CustomLevelSelectSection::SetFileScannedHook(nullptr);
			PreferencesCache::AllowCheatsUnlock = _unlock;
			Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
			resolver.SetContentRoots("", "", "", "");
			resolver.SetHeadless(false);
		}

		/** Level file `name` (with its extension) in "Episodes/unknown" of `root`. */
		std::string level(const std::string& root, const std::string& name, const LevelFile& file = LevelFile())
		{
			const std::filesystem::path folder = std::filesystem::path(_folder.file(root)) / "Episodes" / "unknown";
			// Does nothing for a folder that is already there, so a test can write many levels
			// into the same root.
			std::filesystem::create_directories(folder);
			const std::string path = (folder / name).string();
			// EXPECT rather than ASSERT, because an ASSERT returns without a value and this method
			// has to return the path.
			EXPECT_TRUE(Testing::WriteFile(path, LevelFileWriter::Write(file)));
			return path;
		}

		static LevelFile named(const std::string& displayName, const std::string& author = "", std::uint16_t flags = 0)
		{
			LevelFile file;
			file.displayName = displayName;
			file.secondaryText = author;
			file.levelFlags = flags;
			return file;
		}

		/** A section over the roots, scanned on the test's thread and shown. */
		CustomLevelSelectSection* scanned(bool multiplayer = false, bool privateServer = false, bool localSplitscreen = false)
		{
			auto section = std::make_unique<CustomLevelSelectSection>(multiplayer, privateServer, localSplitscreen);
			// Runs the whole scan in this call, without a second thread, so the list is complete
			// and sorted before the section is shown.
			section->ScanLevels();
			EXPECT_TRUE(section->IsIndexingComplete());
			// The container owns the section from here on. The returned pointer holds until the
			// section is left or the sections are cleared.
			return static_cast<CustomLevelSelectSection*>(container.SwitchToSection(std::move(section)));
		}

		static std::vector<std::string> names(const CustomLevelSelectSection& section)
		{
			std::vector<std::string> result;
			for (std::size_t i = 0; i < section.GetItemCount(); i++) {
				result.push_back(Testing::str(section.GetItem(i).LevelName));
			}
			return result;
		}

		/**
			Moves the selection to the first entry with Up and lets the sounds and animations settle: the
			scan keeps the file it found first selected through the sort, wherever the directory put it.
		*/
		void selectFirst(CustomLevelSelectSection& section)
		{
			// Each tap goes up by one, so index 0 is reached from wherever the selection stands.
			while (section.GetSelectedIndex() != 0) {
				container.tap(Vorn::KeySym::UP);
			}
			for (std::int32_t i = 0; i < 70; i++) {
				container.frame();
			}
			// Tests that look at the sounds then find only those of their own steps.
			container.sounds.clear();
		}

		/** Draws the clipped layer: the rows learn where they are. */
		void draw(CustomLevelSelectSection& section)
		{
			// Emptied first, so that the records describe this one draw.
			container.texts.clear();
			container.rects.clear();
			section.OnDrawClipped(nullptr);
		}

		void touch(CustomLevelSelectSection& section, Vorn::TouchEventType type, float x, float y)
		{
			Vorn::TouchEvent event;
			event.type = type;
			event.actionIndex = 0;
			// A lifted finger no longer counts as down, but pointers[0] below still carries the
			// place where it went up.
			event.count = (type == Vorn::TouchEventType::Up ? 0 : 1);
			// Touch positions are fractions of the view: x = 320 in a view 640 wide becomes 0.5,
			// and the section scales it back with the size passed along.
			event.pointers[0].x = x / float(container.viewSize.X);
			event.pointers[0].y = y / float(container.viewSize.Y);
			section.OnTouchEvent(event, container.viewSize);
		}

		Testing::TempDir _folder;
		RecordingContainer container;

	private:
		bool _unlock;
	};
}

TEST_F(CustomLevelSelectTest, ANameIsListedOnceFromTheFirstRootAndTheListSortsByteWise)
{
	// "Alpha" is in two roots, and the user's file wins over the one in the cache. "alpha" differs
	// in case, so it is a name of its own and sorts after "Alpha", since 'A' is 0x41 and 'a' is
	// 0x61.
	const std::string userAlpha = level("user", "Alpha.qzl", named("From the user"));
	level("cache", "Alpha.qzl", named("From the cache"));
	level("content", "zeta.qzl", named("Zeta"));
	level("cache", "alpha.qzl", named("Lower"));
	ASSERT_TRUE(Testing::WriteFile(_folder.file("cache/Episodes/unknown/notes.txt"), "not a level"));
	// A folder with a level's extension: the extension alone must not get it opened.
	std::filesystem::create_directories(_folder.file("cache/Episodes/unknown/folder.qzl"));
	const std::string broken = _folder.file("cache/Episodes/unknown/broken.qzl");
	ASSERT_TRUE(Testing::WriteFile(broken, "not a level at all"));

	Testing::LogCapture log;
	CustomLevelSelectSection* section = scanned();
	EXPECT_EQ(names(*section), (std::vector<std::string>{"Alpha", "alpha", "zeta"}));
	EXPECT_EQ(Testing::str(section->GetItem(0).LevelPath), userAlpha);
	EXPECT_EQ(Testing::str(section->GetItem(0).DisplayName), "From the user");
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Level \"" + broken + "\" has invalid signature or unsupported version"));
	// A file that cannot be opened logs an Assert, as the missing one below does, so a count of
	// zero shows that the folder was passed over.
	EXPECT_EQ(log.count(Haxel::TraceLevel::Assert), 0u) << "a folder is not opened";

	section->AddLevel(Testing::view(_folder.file("cache/Episodes/unknown/gone.qzl")));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Assert, "Cannot open file for reading"));
	// The file that could not be opened added no entry.
	EXPECT_EQ(section->GetItemCount(), 3u);
}

TEST_F(CustomLevelSelectTest, InServerModeThePlaylistEntryTakesPartInTheSort)
{
	level("cache", "castle.qzl");
	level("cache", "0-intro.qzl");
	CustomLevelSelectSection* server = scanned(true, true, false);
	// ':' is 0x3A, between '0' (0x30) and 'c' (0x63), so the playlist entry lands between the two
	// levels and not at a fixed place.
	EXPECT_EQ(names(*server), (std::vector<std::string>{"0-intro", ":playlist", "castle"}));
	// The playlist entry stands for no file, so it has neither a path nor a title.
	EXPECT_TRUE(server->GetItem(1).LevelPath.empty());
	EXPECT_TRUE(server->GetItem(1).DisplayName.empty());
	container.clearSections();

	EXPECT_EQ(names(*scanned(true, false, true)), (std::vector<std::string>{"0-intro", "castle"})) << "split screen";
	container.clearSections();
	EXPECT_EQ(names(*scanned()), (std::vector<std::string>{"0-intro", "castle"})) << "story";
}

TEST_F(CustomLevelSelectTest, MultiplayerLevelsOnlyForSplitScreenAndServersAndHiddenOnesOnlyWhenUnlocked)
{
	struct Case
	{
		// By the rows below, 0x10 keeps a level for multiplayer and 0x08 hides it until unlocked.
		// 0x18 sets both, and then both conditions must hold: unlocking alone does not list it in
		// story mode.
		std::uint16_t flags;
		bool multiplayer;
		bool splitscreen;
		bool unlocked;
		bool listed;
	};
	const Case cases[] = {
		{0x00, false, false, false, true},
		{0x10, false, false, false, false},
		{0x10, true, true, false, true},
		{0x10, true, false, false, true},
		{0x08, false, false, false, false},
		{0x08, true, false, false, false},
		{0x08, false, false, true, true},
		{0x18, false, false, true, false},
		{0x18, true, true, true, true},
	};
	const std::string path = level("cache", "only.qzl");
	for (const Case& c : cases) {
		// Writes the same file again with the flags of this case, so the path taken above stays
		// good.
		level("cache", "only.qzl", named("Only", "", c.flags));
		PreferencesCache::AllowCheatsUnlock = c.unlocked;
		// A fresh section for each case. AddLevel is called without a scan, so no playlist entry
		// joins the count, which is 0 or 1.
		CustomLevelSelectSection section(c.multiplayer, false, c.splitscreen);
		section.AddLevel(Testing::view(path));
		EXPECT_EQ(section.GetItemCount(), c.listed ? 1u : 0u) << "flags " << c.flags << " multiplayer " << c.multiplayer << " unlocked " << c.unlocked;
	}
}

TEST_F(CustomLevelSelectTest, TheAuthorIsNamedThroughTheTranslatedFormatOnTheMainThread)
{
	level("cache", "plain.qzl", named("Plain Name"));
	level("cache", "signed.qzl", named("Signed Name", "Ann"));
	CustomLevelSelectSection* section = scanned();
	// "plain" sorts before "signed", so entry 1 is the one with an author. No frame has run yet,
	// and name and author are still apart.
	EXPECT_EQ(Testing::str(section->GetItem(1).DisplayName), "Signed Name") << "the scan leaves the formatting";
	EXPECT_EQ(Testing::str(section->GetItem(1).Author), "Ann");
	// The frame, run on the main thread, joins the author to the name through the translated
	// format.
	container.frame();
	selectFirst(*section);
	EXPECT_EQ(Testing::str(section->GetItem(0).DisplayName), "Plain Name");
	EXPECT_EQ(Testing::str(section->GetItem(1).DisplayName), "Signed Name by Ann");
	// The author is cleared once it is part of the name. selectFirst has run at least 70 more
	// frames by now, and the name still holds "by Ann" only once.
	EXPECT_TRUE(section->GetItem(1).Author.empty());

	draw(*section);
	const DrawnText* name = container.findText("plain");
	const DrawnText* display = container.findText("Signed Name by Ann");
	// Both pointers are read below, so the test stops here if either text was not drawn.
	ASSERT_TRUE(name != nullptr && display != nullptr);
	// 0.52 × 640 = 332.8 pixels.
	EXPECT_FLOAT_EQ(display->x, 0.52f * 640.0f) << "the second column of a wide menu";
	EXPECT_EQ(display->z, 708);
	EXPECT_EQ(name->z, 710) << "the selected row's name";
}

TEST_F(CustomLevelSelectTest, HeldDownMovesAtOnceThenAfter27FramesThenEveryThirdAndWraps)
{
	for (const char* name : {"a", "b", "c", "d", "e"}) {
		level("cache", std::string(name) + ".qzl");
	}
	CustomLevelSelectSection* section = scanned();
	// Starts from index 0, as the expected order below counts from there.
	selectFirst(*section);
	draw(*section);
	container.hold(Vorn::KeySym::DOWN);
	std::vector<std::int32_t> movedAt;
	std::vector<std::int32_t> order;
	std::int32_t last = section->GetSelectedIndex();
	// Frames count from 1, so a move in the first frame after the key goes down is noted as 1.
	for (std::int32_t frame = 1; frame <= 40; frame++) {
		container.frame();
		if (section->GetSelectedIndex() != last) {
			last = section->GetSelectedIndex();
			movedAt.push_back(frame);
			order.push_back(last);
		}
	}
	// The first step comes at once, the second 27 frames later at 28, and then one follows every 3
	// frames.
	EXPECT_EQ(movedAt, (std::vector<std::int32_t>{1, 28, 31, 34, 37, 40}));
	EXPECT_EQ(order, (std::vector<std::int32_t>{1, 2, 3, 4, 0, 1})) << "from the last to the first";
	EXPECT_EQ(container.sounds.front(), (MenuTesting::PlayedSound{"MenuSelect", 0.5f}));
	EXPECT_LT(container.sounds.size(), movedAt.size()) << "quick repeats are quiet";

	container.hold(Vorn::KeySym::DOWN, false);
	container.frame();
	container.tap(Vorn::KeySym::UP);
	// The held key ended on index 1, so the first Up goes to 0 and the second wraps to 4.
	container.tap(Vorn::KeySym::UP);
	EXPECT_EQ(section->GetSelectedIndex(), 4) << "Up wraps from the first to the last";
}

TEST_F(CustomLevelSelectTest, ATapSelectsOrStartsButNotAfterMoving11PixelsOrLastingOver60Frames)
{
	for (const char* name : {"a", "b", "c"}) {
		level("cache", std::string(name) + ".qzl");
	}
	CustomLevelSelectSection* section = scanned();
	selectFirst(*section);
	draw(*section);
	// Known only after the draw above, which places the rows.
	const float rowB = section->GetItem(1).Y;
	const float centre = 320.0f;

	touch(*section, Vorn::TouchEventType::Down, centre, rowB);
	touch(*section, Vorn::TouchEventType::Move, centre + 11.0f, rowB);
	touch(*section, Vorn::TouchEventType::Up, centre + 11.0f, rowB);
	EXPECT_EQ(section->GetSelectedIndex(), 0) << "moved 11 pixels";

	touch(*section, Vorn::TouchEventType::Down, centre, rowB);
	for (std::int32_t i = 0; i < 61; i++) {
		container.frame();
	}
	touch(*section, Vorn::TouchEventType::Up, centre, rowB);
	EXPECT_EQ(section->GetSelectedIndex(), 0) << "held 61 frames";

	// 160 pixels right of the middle is x = 480, outside the width in which a row answers to a
	// tap.
	touch(*section, Vorn::TouchEventType::Down, centre + 160.0f, rowB);
	touch(*section, Vorn::TouchEventType::Up, centre + 160.0f, rowB);
	EXPECT_EQ(section->GetSelectedIndex(), 0) << "too far from the middle";

	container.sounds.clear();
	touch(*section, Vorn::TouchEventType::Down, centre, rowB + 8.0f);
	// The finger goes 6 pixels across and 8 up, 10 in a straight line, which still counts as a
	// tap; the 11 pixels above did not.
	touch(*section, Vorn::TouchEventType::Move, centre + 6.0f, rowB);
	touch(*section, Vorn::TouchEventType::Up, centre + 6.0f, rowB);
	EXPECT_EQ(section->GetSelectedIndex(), 1) << "a tap on another row selects it";
	EXPECT_EQ(container.sounds, (std::vector<MenuTesting::PlayedSound>{{"MenuSelect", 0.5f}}));

	// Row "a" lies 20 pixels above, within reach too: the nearer row counts.
	touch(*section, Vorn::TouchEventType::Down, centre, rowB - 2.0f);
	touch(*section, Vorn::TouchEventType::Up, centre, rowB - 2.0f);
	// Stops the test before the cast below, which would be wrong for the list section itself.
	ASSERT_NE(container.GetCurrentSection(), section) << "a tap on the selected row starts it";
	auto* options = static_cast<Zelk2::UI::Menu::StartGameOptionsSection*>(container.GetCurrentSection());
	// The name passed on is the folder and the file name without its extension.
	EXPECT_EQ(Testing::str(options->GetLevelName()), "unknown/b");
	// Closes the options only; the list section beneath was kept, so `section` can be used again.
	container.LeaveSection();

	// The press alone brings the sound, without a lift. `section` is not used after it, as it may
	// be gone by then.
	touch(*section, Vorn::TouchEventType::Down, centre, 40.0f);
	EXPECT_EQ(container.sounds.back(), (MenuTesting::PlayedSound{"MenuSelect", 0.5f}));
}

TEST_F(CustomLevelSelectTest, TheChosenLevelGoesToTheOptionsOfItsMode)
{
	level("cache", "castle.qzl");
	std::vector<std::string> journal;
	// Gives the story section something to go back to when Escape leaves it.
	container.SwitchToSection(std::make_unique<MenuTesting::JournalSection>(journal, "below"));

	CustomLevelSelectSection* story = scanned();
	container.tap(Vorn::KeySym::RETURN);
	ASSERT_NE(container.GetCurrentSection(), story);
	auto* start = static_cast<Zelk2::UI::Menu::StartGameOptionsSection*>(container.GetCurrentSection());
	EXPECT_EQ(Testing::str(start->GetLevelName()), "unknown/castle");
	EXPECT_EQ(container.sounds.back(), (MenuTesting::PlayedSound{"MenuSelect", 0.6f}));
	container.LeaveSection();
	// The same section object comes back after the options, not a new one with a new scan.
	ASSERT_EQ(container.GetCurrentSection(), story);
	container.frame();
	container.tap(Vorn::KeySym::ESCAPE);
	EXPECT_NE(container.GetCurrentSection(), story) << "Menu goes back";

	scanned(true, false, true);
	container.tap(Vorn::KeySym::RETURN);
	// As gives null for a section of another type, so the assertion below also checks which
	// section was opened.
	auto* split = container.GetCurrentSection()->As<Zelk2::UI::Menu::LocalSplitscreenSection>();
	ASSERT_NE(split, nullptr);
	EXPECT_EQ(Testing::str(split->GetLevelName()), "unknown/castle");
	EXPECT_TRUE(split->GetPreviousEpisodeName().empty());

	scanned(true, true, false);
	// ':' sorts before 'c', so the playlist entry is first here, and it is also the one selected
	// without any key pressed. Its name goes on without the folder in front.
	container.tap(Vorn::KeySym::RETURN);
	auto* server = container.GetCurrentSection()->As<Zelk2::UI::Menu::CreateServerOptionsSection>();
	ASSERT_NE(server, nullptr);
	EXPECT_EQ(Testing::str(server->GetLevelName()), ":playlist");
	EXPECT_TRUE(server->GetPrivateServer());
	// The bottom section was given `journal`, a local that ends with this test, before the
	// fixture's destructor would clear the sections.
	container.clearSections();
}

TEST_F(CustomLevelSelectTest, WithoutLevelsTheListSaysSoAndOnlyBackWorks)
{
	// No level was written, so the scan finds nothing in any root.
	CustomLevelSelectSection* section = scanned();
	draw(*section);
	EXPECT_NE(container.findText("No custom level found!"), nullptr);
	container.tap(Vorn::KeySym::RETURN);
	EXPECT_EQ(container.GetCurrentSection(), section);
	// RETURN on the empty list is silent as well: no section opens and no sound plays.
	EXPECT_TRUE(container.sounds.empty());
}

TEST_F(CustomLevelSelectTest, ALongListScrollsTheSelectionIntoViewWithShadesAtItsEnds)
{
	for (std::int32_t i = 0; i < 30; i++) {
		// Counting from 100 keeps each number at three digits, so sorting by bytes also sorts by
		// number.
		level("cache", "level" + std::to_string(100 + i) + ".qzl");
	}
	CustomLevelSelectSection* section = scanned();
	selectFirst(*section);
	draw(*section);
	const Vorn::Recti bounds = container.GetContentBounds();
	for (std::int32_t i = 0; i < 15; i++) {
		container.tap(Vorn::KeySym::DOWN);
		// Drawn after each step, so that the Y read below belongs to the present selection and
		// scroll offset.
		draw(*section);
	}
	const float y = section->GetItem(std::size_t(section->GetSelectedIndex())).Y;
	EXPECT_LE(y, float(bounds.Y + bounds.H - 52 + 10));
	// A negative offset moves the rows up; 0 is the top of the list.
	EXPECT_LT(section->GetScrollOffset(), 0.0f);
	// 15 steps lead from index 15 back to 0, and the sixteenth wraps to 29, which makes the list
	// scroll from its top to its end.
	for (std::int32_t i = 0; i < 16; i++) {
		container.tap(Vorn::KeySym::UP);
		draw(*section);
	}
	EXPECT_EQ(section->GetSelectedIndex(), 29) << "wrapped to the last";
	EXPECT_GE(section->GetItem(29).Y, float(bounds.Y + 41 - 10));
}

TEST_F(CustomLevelSelectTest, TheSelectedLevelStaysSelectedThroughTheFinalSort)
{
	for (const char* name : {"mid", "zed", "abc", "kay"}) {
		level("cache", std::string(name) + ".qzl");
	}
	// The hook below captures nothing, so it reaches the container through this static pointer.
	static RecordingContainer* current;
	current = &container;
	// After the last file, before the sort: the menu selects "zed" wherever the directory put it.
	CustomLevelSelectSection::SetFileScannedHook([](CustomLevelSelectSection& section, Haxel::Containers::StringView) {
		// The hook runs after each file; it waits for all four, since "zed" may be found at any
		// point.
		if (section.GetItemCount() < 4) {
			return;
		}
		while (Testing::str(section.GetItem(std::size_t(section.GetSelectedIndex())).LevelName) != "zed") {
			current->tap(Vorn::KeySym::DOWN);
		}
	});
	auto owned = std::make_unique<CustomLevelSelectSection>(false, false, false);
	CustomLevelSelectSection* section = owned.get();
	// Shown before the scan, because the key taps made inside the hook go to the container's
	// current section.
	container.SwitchToSection(std::move(owned));
	section->ScanLevels();
	EXPECT_EQ(names(*section), (std::vector<std::string>{"abc", "kay", "mid", "zed"}));
	// The selection follows the level and not the index: wherever "zed" stood before the sort, it
	// is selected at its new place, 3.
	EXPECT_EQ(section->GetSelectedIndex(), 3);
}

namespace
{
	// Atomic, because the scan's thread counts it up while the test's thread waits on it.
	std::atomic<std::int32_t> filesScanned{0};
}

TEST_F(CustomLevelSelectTest, LeavingWhileTheScanRunsStopsItBeforeTheNextFile)
{
	for (std::int32_t i = 0; i < 6; i++) {
		level("cache", "level" + std::to_string(i) + ".qzl");
	}
	filesScanned = 0;
	// The first file holds the thread until the section is being destroyed.
	CustomLevelSelectSection::SetFileScannedHook([](CustomLevelSelectSection& section, Haxel::Containers::StringView) {
		filesScanned++;
		// The index is 0 or more while the section lives normally; a value below 0 is the sign
		// that its destruction has begun, and it lets the thread go on.
		while (section.GetSelectedIndex() >= 0) {
			std::this_thread::yield();
		}
	});
	auto section = std::make_unique<CustomLevelSelectSection>(false, false, false);
	ASSERT_TRUE(section->StartIndexing());
	// The section may only be destroyed once the thread is inside the hook. Otherwise the scan
	// could stop before its first file, and the count would be 0.
	while (filesScanned.load() == 0) {
		std::this_thread::yield();
	}
	section.reset();
	// One of six files: the scan noticed the end before it took up the second.
	EXPECT_EQ(filesScanned.load(), 1);
}

TEST_F(CustomLevelSelectTest, TheMenuRunsAndDrawsWhileTheThreadFillsTheList)
{
	for (std::int32_t i = 0; i < 40; i++) {
		// Numbers run from 99 down to 60: two digits each, no name twice, and written in the
		// reverse of the sorted order. Every third level goes to the user's root, so the scan
		// passes through two folders, and every second one has an author.
		level(i % 3 == 0 ? "user" : "cache", "level" + std::to_string(99 - i) + ".qzl", named("Level", i % 2 == 0 ? "Someone" : ""));
	}
	auto owned = std::make_unique<CustomLevelSelectSection>(false, false, false);
	CustomLevelSelectSection* section = owned.get();
	// The thread starts before the section is shown, so entries may be there already at the first
	// frame.
	ASSERT_TRUE(section->StartIndexing());
	container.SwitchToSection(std::move(owned));
	// Held through the whole scan, so the selection keeps moving while entries are added and
	// sorted.
	container.hold(Vorn::KeySym::DOWN);
	while (!section->IsIndexingComplete()) {
		container.frame();
		draw(*section);
	}
	container.hold(Vorn::KeySym::DOWN, false);
	// One more frame after the scan ended: entries added after the last frame of the loop still
	// need their author joined to their name on this thread.
	container.frame();
	ASSERT_EQ(section->GetItemCount(), 40u);
	const std::vector<std::string> listed = names(*section);
	// std::string compares byte by byte, the same order the list is sorted in.
	EXPECT_TRUE(std::is_sorted(listed.begin(), listed.end()));
	for (std::size_t i = 0; i < listed.size(); i++) {
		const std::string display = Testing::str(section->GetItem(i).DisplayName);
		EXPECT_TRUE(display == "Level" || display == "Level by Someone") << display;
	}
}
