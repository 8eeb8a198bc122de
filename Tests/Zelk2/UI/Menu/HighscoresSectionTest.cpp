// The highscores: which files load and what fills the rest, the ranking of a new result, its name
// entered by keys and text, what finishing the entry writes, the series switched by keys, and the
// file written byte for byte as the layout has it.

#include "MenuTestSupport.h"

#include "../../Formats/Fixtures/HighscoresFileWriter.h"
#include "../../PreferencesTestSupport.h"

#include <Support/TestSupport.h>

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/Menu/HighscoresSection.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using HighscoresTesting::Entry;
using Testing::str;
using Zelk2::PreferencesCache;
using Zelk2::UI::Menu::HighscoreEntry;
using Zelk2::UI::Menu::HighscoresSection;

namespace
{
	// Names each entry after its prefix and score, as "P900" for 900, so that a test can tell from
	// a loaded name which stored entry it came from. The order given is kept and nothing is
	// sorted; the other fields keep their defaults.
	std::vector<Entry> entries(std::initializer_list<std::int32_t> scores, const std::string& prefix = "P")
	{
		std::vector<Entry> result;
		for (std::int32_t score : scores) {
			Entry e;
			e.name = prefix + std::to_string(score);
			e.score = score;
			result.push_back(e);
		}
		return result;
	}

	// A finished episode's result as the section receives it. The flags matter for cheated
	// results, and the name is what the entry field starts with.
	HighscoreEntry result(std::int32_t score, const char* name = "Me", std::uint8_t flags = 0)
	{
		HighscoreEntry entry;
		entry.Name = name;
		entry.Score = score;
		entry.Flags = flags;
		entry.Lives = 2;
		return entry;
	}

	Vorn::KeyboardEvent key(Vorn::KeySym sym)
	{
		Vorn::KeyboardEvent event;
		event.sym = sym;
		return event;
	}

	// Copies the bytes without a terminator and gives their number in `length`, so "\xC3\xA9" is
	// one character of length 2. The caller must keep the text within the event's fixed buffer, as
	// nothing here checks it.
	Vorn::TextInputEvent text(const std::string& bytes)
	{
		Vorn::TextInputEvent event;
		std::memcpy(event.text, bytes.data(), bytes.size());
		event.length = std::int32_t(bytes.size());
		return event;
	}

	class HighscoresSectionTest : public ::testing::Test
	{
	protected:
		// The sections go while the container and the preferences folder still exist. The
		// overwrite mode is a global that some tests change, so it is set back to 0 for the next
		// one.
		~HighscoresSectionTest() override
		{
			container.clearSections();
			PreferencesCache::OverwriteEpisodeEnd = 0;
		}

		std::string filePath() const
		{
			return _preferences.file("Highscores.list");
		}

		// A failed ASSERT returns from this helper and not from the test that called it; the test
		// is marked as failed but runs on.
		void writeFile(const std::string& bytes)
		{
			ASSERT_TRUE(Testing::WriteFile(filePath(), bytes));
		}

		/** A section as the begin section or the root controller makes it: loaded and filled. */
		std::unique_ptr<HighscoresSection> loaded()
		{
			auto section = std::make_unique<HighscoresSection>();
			// Loading comes first because the filling works on what is left empty: a series with
			// one stored entry stays at one, while an empty series gets its ten built-in entries.
			// After a refused file all three series are filled.
			section->Load();
			section->FillDefaultEntries();
			return section;
		}

		// The container takes ownership; the returned pointer is good until the section is left or
		// cleared.
		HighscoresSection* show(std::unique_ptr<HighscoresSection> section)
		{
			HighscoresSection* raw = section.get();
			container.SwitchToSection(std::move(section));
			return raw;
		}

		PreferencesTesting::PreferencesFolder _preferences;
		MenuTesting::TestContainer container;
	};
}

TEST_F(HighscoresSectionTest, OnlyARevisionOneHighscoresFileLoads)
{
	// Type 7 loads with version 1 and also with the lower version 0. A higher version or another
	// type refuses the whole file, and the built-in entries appear instead.
	const struct
	{
		std::uint8_t type;
		std::uint16_t version;
		bool loads;
	} cases[] = {{7, 1, true}, {7, 0, true}, {7, 2, false}, {6, 1, false}};
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", version " << c.version);
		// Two entries in the first series and none in the others, so one file shows both a stored
		// series and two that have to be filled.
		writeFile(HighscoresTesting::file(HighscoresTesting::body({entries({900, 800}), {}, {}}), c.type, c.version));
		auto section = loaded();
		const auto& series = section->GetSeries(0);
		if (c.loads) {
			ASSERT_EQ(series.size(), 2u);
			EXPECT_EQ(str(series[0].Name), "P900");
			EXPECT_EQ(series[1].Score, 800);
		} else {
			ASSERT_EQ(series.size(), 10u) << "the built-in entries";
			EXPECT_EQ(series[0].Score, 600000);
			EXPECT_EQ(series[0].Flags, HighscoreEntry::FlagBuiltIn);
			EXPECT_EQ(series[0].UserId, ~std::uint64_t(0));
		}
		// A series the file stores empty still shows its built-in entries.
		EXPECT_EQ(section->GetSeries(1).size(), 10u);
		EXPECT_EQ(section->GetSeries(1)[0].Score, 50000);
		EXPECT_EQ(section->GetSeries(2)[9].Score, 10000);
	}
}

TEST_F(HighscoresSectionTest, FiveSeriesLoadTheFirstThreeAndOneSeriesGetsDefaultsInTheOthers)
{
	// The letters tell the series apart: had the reader mixed them up or run on into the fourth,
	// "D2" or "E1" would turn up among the three that are checked.
	writeFile(HighscoresTesting::file(HighscoresTesting::body({entries({5}, "A"), entries({4}, "B"), entries({3}, "C"), entries({2}, "D"), entries({1}, "E")})));
	auto five = loaded();
	EXPECT_EQ(str(five->GetSeries(0)[0].Name), "A5");
	EXPECT_EQ(str(five->GetSeries(1)[0].Name), "B4");
	EXPECT_EQ(str(five->GetSeries(2)[0].Name), "C3");
	EXPECT_EQ(five->GetSeries(2).size(), 1u);

	// Overwrites the file of five series. A new section is loaded for it, because a section reads
	// the file when `Load` is called.
	writeFile(HighscoresTesting::file(HighscoresTesting::body({entries({7})})));
	auto one = loaded();
	EXPECT_EQ(one->GetSeries(0).size(), 1u);
	EXPECT_EQ(one->GetSeries(1).size(), 10u);
	EXPECT_EQ(one->GetSeries(2).size(), 10u);
}

TEST_F(HighscoresSectionTest, CountsBeyondTheDataStopAtItsEndAndASeriesKeepsTen)
{
	// Twelve entries announced in the first series but only three stored, and no second series.
	std::string damaged = HighscoresTesting::body({entries({30, 20, 10})});
	// Puts 12 where the first series' count of 3 stood. The reader must give up at the end of the
	// data with the three entries it has, and the second series, for which no bytes are left, gets
	// its defaults.
	damaged[1] = 12;
	writeFile(HighscoresTesting::file(damaged));
	auto cut = loaded();
	EXPECT_EQ(cut->GetSeries(0).size(), 3u);
	EXPECT_EQ(cut->GetSeries(1).size(), 10u);

	// Fourteen stored: ten kept, and the next series is still read where it begins.
	writeFile(HighscoresTesting::file(HighscoresTesting::body({entries({14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1}), entries({77}, "S")})));
	auto longer = loaded();
	ASSERT_EQ(longer->GetSeries(0).size(), 10u);
	// Ten of the scores 14 to 1 are kept, so the tenth is 14 - 9 = 5. The four after it have to be
	// read past all the same, or the series with "S77" would begin in the middle of an entry.
	EXPECT_EQ(longer->GetSeries(0)[9].Score, 5);
	ASSERT_EQ(longer->GetSeries(1).size(), 1u);
	EXPECT_EQ(str(longer->GetSeries(1)[0].Name), "S77");
}

TEST_F(HighscoresSectionTest, TheFileRoundTripsByteForByte)
{
	// Takes values that a wrong width or sign would spoil: the largest 32-bit score, negative
	// lives, gems and timestamp, a user id beyond 32 bits and a name with a two-byte character.
	Entry full;
	full.name = "Zoë";
	full.userId = 123456789012345678ull;
	full.flags = 6;
	full.playerType = 3;
	full.difficulty = 3;
	full.lives = -2;
	full.score = 2147483647;
	full.gems[0] = -1;
	full.gems[3] = 99;
	full.timestamp = -5;
	full.elapsed = 3723000;
	// None of the three series is empty. `loaded()` would fill an empty one with built-in entries,
	// `Save` would write those too, and the bytes could no longer match.
	const std::string original =
		HighscoresTesting::file(HighscoresTesting::body({{full, entries({1})[0]}, entries({9, 8, 7}), entries({3, 2, 1, 0, -1})}));
	writeFile(original);
	auto section = loaded();
	ASSERT_TRUE(section->Save());
	EXPECT_EQ(Testing::ReadFile(filePath()), original);
	// Saving goes through a temporary file whose name carries the process id; after a successful
	// save it must be gone.
	EXPECT_FALSE(std::filesystem::exists(filePath() + "." + std::to_string(::getpid()) + ".tmp"));
}

TEST_F(HighscoresSectionTest, AFailedSaveKeepsTheFileItReplaces)
{
	const std::string original = HighscoresTesting::file(HighscoresTesting::body({entries({5}), entries({4}), entries({3})}));
	writeFile(original);
	// The temporary file cannot be made where a folder of its name stands.
	std::filesystem::create_directory(filePath() + "." + std::to_string(::getpid()) + ".tmp");
	Testing::LogCapture log;
	auto section = loaded();
	// Changes the series in memory, so a save that reached the file after all would leave other
	// bytes than `original`.
	section->AddEntry(0, result(1));
	EXPECT_FALSE(section->Save());
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Cannot write"));
	EXPECT_EQ(Testing::ReadFile(filePath()), original);
}

TEST_F(HighscoresSectionTest, ANewResultRanksAboveEqualScoresAndBelowTheTenthStaysAnEleventhRowNeverWritten)
{
	auto section = loaded();
	// The built-in 300000 stood at index 3. The equal new result takes that index and pushes it to
	// 4, and the entry that was tenth falls out to keep the series at ten.
	EXPECT_EQ(section->InsertNewEntry(0, result(300000, "Tie")), 3) << "above the built-in 300000";
	EXPECT_EQ(section->GetSeries(0).size(), 10u);
	EXPECT_EQ(section->GetSeries(0)[4].Score, 300000);
	EXPECT_EQ(section->GetSeries(0)[9].Score, 30000) << "the lowest built-in entry went";
	EXPECT_TRUE(section->IsEditing());
	EXPECT_EQ(section->GetCursorPosition(), 3u);

	auto low = loaded();
	// A score of 10 is below all ten entries of series 1, so it lands at index 10, as an eleventh
	// row. It can still be named, and its series becomes the selected one.
	EXPECT_EQ(low->InsertNewEntry(1, result(10, "Low")), 10);
	EXPECT_EQ(low->GetSelectedSeries(), 1);
	EXPECT_EQ(low->GetSeries(1).size(), 11u);
	EXPECT_TRUE(low->IsEditing());
	HighscoresSection* shown = show(std::move(low));
	ASSERT_NE(shown->GetList(), nullptr);
	// Showing the section selects the row being named, even though it lies beyond the ten ranked
	// ones.
	EXPECT_EQ(shown->GetList()->SelectedIndex, 10);
	shown->OnKeyPressed(key(Vorn::KeySym::RETURN));
	EXPECT_FALSE(shown->IsEditing());
	const auto written = HighscoresTesting::readScores(Testing::ReadFile(filePath()));
	ASSERT_EQ(written.size(), 3u);
	EXPECT_EQ(written[1].size(), 10u) << "the eleventh row is not kept";
	EXPECT_EQ(written[1].back(), 5000);
	// The file holds the other series as well, with the built-in entries that `loaded()` gave
	// them, and not just the series that received the result.
	EXPECT_EQ(written[0].size(), 10u);
}

TEST_F(HighscoresSectionTest, ACheatedResultCountsOnlyWhenEpisodeCompletionIsAlwaysOverwritten)
{
	// Mode 0 treats the cheated result like any other. In modes 1 and 2 it is shown as an unranked
	// row, which cannot be named and is not saved.
	for (std::uint8_t overwrite : {std::uint8_t(0), std::uint8_t(1), std::uint8_t(2)}) {
		SCOPED_TRACE(testing::Message() << "overwrite mode " << int(overwrite));
		// Removed for each mode, so that the file's existence below tells what this pass has
		// written.
		std::filesystem::remove(filePath());
		PreferencesCache::OverwriteEpisodeEnd = overwrite;
		auto section = loaded();
		section->InsertNewEntry(0, result(700000, "Cheat", HighscoreEntry::FlagCheatsUsed));
		HighscoresSection* shown = show(std::move(section));
		if (overwrite == 0) {
			EXPECT_TRUE(shown->IsEditing());
			EXPECT_EQ(shown->GetUnrankedPosition(), -1);
			shown->OnKeyPressed(key(Vorn::KeySym::RETURN));
			EXPECT_TRUE(std::filesystem::exists(filePath()));
		} else {
			EXPECT_FALSE(shown->IsEditing()) << "never named";
			// With 700000 points the result would beat the built-in 600000, yet its row is
			// expected at index 1, below the first place and not above it.
			EXPECT_EQ(shown->GetUnrankedPosition(), 1);
			EXPECT_EQ(shown->GetSeries(0).size(), 11u) << "nothing removed for it";
			shown->OnKeyPressed(key(Vorn::KeySym::RETURN));
			container.tap(Vorn::KeySym::DOWN);
			EXPECT_FALSE(std::filesystem::exists(filePath())) << "browsing never writes";
		}
		container.clearSections();
	}
}

TEST_F(HighscoresSectionTest, TheNameTakesTwentyFourBytesAndTheCaretStopsAtItsEnds)
{
	auto section = loaded();
	// 23 bytes, one short of the limit of 24. 650000 points beat the built-in 600000, so the entry
	// is at index 0, where `name` below looks for it.
	section->InsertNewEntry(0, result(650000, "ABCDEFGHIJKLMNOPQRSTUVW"));
	HighscoresSection* shown = show(std::move(section));
	const auto name = [&] { return str(shown->GetSeries(0)[0].Name); };

	// The character needs two bytes and 23 + 2 = 25 exceeds 24. It is refused as a whole, since
	// half of it would leave the name with broken UTF-8.
	shown->OnTextInput(text("\xC3\xA9"));
	EXPECT_EQ(name().size(), 23u) << "two bytes into 23 do not fit";
	shown->OnTextInput(text("X"));
	EXPECT_EQ(name(), "ABCDEFGHIJKLMNOPQRSTUVWX");
	shown->OnTextInput(text("Y"));
	EXPECT_EQ(name().size(), 24u) << "a 25th byte is refused";

	shown->OnKeyPressed(key(Vorn::KeySym::DELETE));
	EXPECT_EQ(name().size(), 24u) << "Delete at the end";
	// More presses than the name has bytes, so the caret must come to rest at 0 and not go below
	// it.
	for (std::int32_t i = 0; i < 30; i++) {
		shown->OnKeyPressed(key(Vorn::KeySym::LEFT));
	}
	EXPECT_EQ(shown->GetCursorPosition(), 0u);
	shown->OnKeyPressed(key(Vorn::KeySym::BACKSPACE));
	EXPECT_EQ(name().size(), 24u) << "Backspace at the start";
	// Delete takes the character after the caret and leaves the caret where it is, so two presses
	// remove "A" and "B" and leave 22 bytes.
	shown->OnKeyPressed(key(Vorn::KeySym::DELETE));
	shown->OnKeyPressed(key(Vorn::KeySym::DELETE));
	EXPECT_EQ(name(), "CDEFGHIJKLMNOPQRSTUVWX");
	shown->OnTextInput(text("\xC3\xA9"));
	EXPECT_EQ(name(), "\xC3\xA9" "CDEFGHIJKLMNOPQRSTUVWX") << "two bytes into 22 fit";
	// The caret counts bytes and not characters: after one two-byte character at the start it is
	// at 2. Backspace then has to go back by both bytes at once.
	EXPECT_EQ(shown->GetCursorPosition(), 2u);
	shown->OnKeyPressed(key(Vorn::KeySym::BACKSPACE));
	EXPECT_EQ(name(), "CDEFGHIJKLMNOPQRSTUVWX") << "a whole character goes";
}

TEST_F(HighscoresSectionTest, EscapeWithAnEmptyNameFinishesWithoutWriting)
{
	auto section = loaded();
	section->InsertNewEntry(2, result(999999, "Ab"));
	HighscoresSection* shown = show(std::move(section));
	// The caret starts behind the last letter, so two presses empty the name "Ab".
	shown->OnKeyPressed(key(Vorn::KeySym::BACKSPACE));
	shown->OnKeyPressed(key(Vorn::KeySym::BACKSPACE));
	shown->OnKeyPressed(key(Vorn::KeySym::RETURN));
	EXPECT_TRUE(shown->IsEditing()) << "Return needs a name";
	// Forgets the sounds of the keys so far, so that the single sound counted below belongs to
	// Escape.
	container.sounds.clear();
	shown->OnKeyPressed(key(Vorn::KeySym::ESCAPE));
	EXPECT_FALSE(shown->IsEditing());
	EXPECT_EQ(container.sounds.size(), 1u);
	EXPECT_FALSE(std::filesystem::exists(filePath()));
	// The nameless entry took first place and pushed out the tenth; giving up the name does not
	// undo that. What is left out is the writing of the file.
	EXPECT_EQ(shown->GetSeries(2).size(), 10u) << "the entry stays in memory";
	EXPECT_TRUE(shown->GetSeries(2)[0].Name.empty());
}

TEST_F(HighscoresSectionTest, LeftAndRightSwitchTheSeriesWithWrapAndMenuLeaves)
{
	HighscoresSection* shown = show(loaded());
	ASSERT_EQ(shown->GetSelectedSeries(), 0);
	// There are three series, so Left from 0 goes round to 2 and Right from 2 back to 0.
	container.tap(Vorn::KeySym::LEFT);
	EXPECT_EQ(shown->GetSelectedSeries(), 2);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(shown->GetSelectedSeries(), 0);
	container.tap(Vorn::KeySym::RIGHT);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(shown->GetSelectedSeries(), 2);
	container.tap(Vorn::KeySym::RIGHT);
	EXPECT_EQ(shown->GetSelectedSeries(), 0);
	EXPECT_EQ(shown->GetList()->SelectedIndex, 0);
	container.tap(Vorn::KeySym::UP);
	EXPECT_EQ(shown->GetList()->SelectedIndex, 9) << "up from the first row wraps";
	container.tap(Vorn::KeySym::DOWN);
	EXPECT_EQ(shown->GetList()->SelectedIndex, 0);
	container.tap(Vorn::KeySym::ESCAPE);
	// The highscores were the container's one section, so leaving them leaves none.
	EXPECT_EQ(container.GetCurrentSection(), nullptr);
	EXPECT_FALSE(std::filesystem::exists(filePath()));
}

TEST_F(HighscoresSectionTest, ARowShowsTheGlowWhenSelectedTheLastLifeMarkAndTheClockWhereItHasRoom)
{
	// The rows differ in one thing at a time. State 30 is drawn in each; 5 and 23 come with the
	// selected row without lives; 34 is missing when the time is 999 ms or the view 100 wide.
	// 3723000 ms are 1 hour, 2 minutes and 3 seconds.
	const struct
	{
		float viewWidth;
		bool selected;
		std::int32_t lives;
		std::uint64_t elapsed;
		std::vector<std::uint32_t> states;
	} cases[] = {
		{640.0f, true, 0, 3723000, {5, 23, 30, 34}},
		{640.0f, false, 2, 3723000, {30, 34}},
		{640.0f, false, 2, 999, {30}},
		{100.0f, false, 2, 3723000, {30}},
	};
	for (const auto& c : cases) {
		auto section = loaded();
		HighscoreEntry entry = result(1, "Row");
		entry.Lives = c.lives;
		entry.ElapsedMilliseconds = c.elapsed;
		// `AddEntry` puts the entry behind the ten built-in ones, which makes it index 10, the row
		// that `DrawEntry` is asked for below.
		section->AddEntry(0, std::move(entry));
		HighscoresSection* shown = show(std::move(section));
		// Showing the section may have drawn already; the list must hold just what the one row
		// draws.
		container.elements.clear();
		HighscoresSection::DrawEntry(shown, nullptr, c.viewWidth, Vorn::Rectf(0.0f, 100.0f, c.viewWidth, 25.0f), c.selected, 10);
		std::vector<std::uint32_t> states;
		for (const MenuTesting::DrawnElement& element : container.elements) {
			states.push_back(element.state);
		}
		EXPECT_EQ(states, c.states) << c.viewWidth << " " << c.selected << " " << c.lives << " " << c.elapsed;
		if (!container.elements.empty() && c.selected) {
			EXPECT_EQ(container.elements[0].x, c.viewWidth * 0.5f);
			// The first element drawn is centred on the row: 100 + 25 / 2 = 112.5.
			EXPECT_EQ(container.elements[0].y, 112.5f);
		}
		container.clearSections();
	}
}

TEST_F(HighscoresSectionTest, AnUnrankedRowHasNoPlaceAndNoPlaceBeyondTheTenthIsShown)
{
	/** The place text of each row of series 0, "" where none is drawn. */
	const auto places = [&](HighscoresSection* shown) {
		std::vector<std::string> result;
		for (std::int32_t index = 0; index < std::int32_t(shown->GetSeries(0).size()); index++) {
			// Emptied for each row, or a row without a place would be given that of the row
			// before.
			container.texts.clear();
			HighscoresSection::DrawEntry(shown, nullptr, 640.0f, Vorn::Rectf(0.0f, 0.0f, 640.0f, 25.0f), false, index);
			std::string place;
			for (const MenuTesting::DrawnText& drawn : container.texts) {
				// A row draws several texts; its place is recognised by right alignment and a
				// final dot, as in "3.".
				if (drawn.alignment == Zelk2::UI::Alignment::Right && !drawn.text.empty() && drawn.text.back() == '.') {
					place = drawn.text;
				}
			}
			result.push_back(place);
		}
		return result;
	};

	PreferencesCache::OverwriteEpisodeEnd = 1;
	auto cheated = loaded();
	cheated->InsertNewEntry(0, result(550000, "Cheat", HighscoreEntry::FlagCheatsUsed));
	// 550000 comes after the built-in 600000, at index 1. The unranked row takes no number, so
	// counting goes on with "2." below it and the ten ranked entries still reach "10.".
	EXPECT_EQ(places(show(std::move(cheated))), (std::vector<std::string>{"1.", "", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "10."}));
	container.clearSections();

	PreferencesCache::OverwriteEpisodeEnd = 0;
	auto low = loaded();
	low->InsertNewEntry(0, result(1, "Low"));
	// Here the result is a ranked one, but at index 10 its place would be the eleventh, which is
	// not drawn.
	EXPECT_EQ(places(show(std::move(low))), (std::vector<std::string>{"1.", "2.", "3.", "4.", "5.", "6.", "7.", "8.", "9.", "10.", ""}));
}

TEST_F(HighscoresSectionTest, TouchesSwitchTheSeriesAtTheSidesGoBackAtTheTopAndFinishAnEdit)
{
	// While browsing, a touch near the left or right edge switches the series and one at 0.7 does
	// nothing. The top leaves the section while browsing, but during an edit it finishes the edit
	// and the section stays; the sides are then without effect.
	const struct
	{
		bool editing;
		float x;
		/** Pixels below the title line; negative: pixels from the view's top. */
		float below;
		std::int32_t series;
		bool shown;
		bool stillEditing;
	} cases[] = {
		{false, 0.1f, 40.0f, 2, true, false},
		{false, 0.9f, 40.0f, 1, true, false},
		{false, 0.7f, 40.0f, 0, true, false},
		{false, 0.5f, -40.0f, 0, false, false},
		{true, 0.5f, -40.0f, 0, true, false},
		{true, 0.1f, 40.0f, 0, true, true},
		{true, 0.9f, 40.0f, 0, true, true},
	};
	// Works out the view size for the interface before the loop, which reads the content bounds to
	// place its touches.
	container.ComputeUiViewSize(container.viewSize);
	for (const auto& c : cases) {
		SCOPED_TRACE(testing::Message() << (c.editing ? "editing" : "browsing") << " at " << c.x << ", " << c.below);
		std::filesystem::remove(filePath());
		auto section = loaded();
		if (c.editing) {
			section->InsertNewEntry(0, result(900000, "Me"));
		}
		HighscoresSection* shown = show(std::move(section));
		// A negative `below` counts from the view's top, so -40 is pixel 40. Otherwise the title
		// line, 31 pixels under the top of the content bounds, is the start: 40 gives bounds + 71.
		// Touches carry fractions, hence the division by the view's height further down.
		const float y = (c.below < 0.0f ? -c.below : float(container.GetContentBounds().Y + 31) + c.below);
		Vorn::TouchEvent touch;
		touch.type = Vorn::TouchEventType::Down;
		touch.count = 1;
		touch.actionIndex = 0;
		touch.pointers[0] = {0, c.x, y / float(container.viewSize.Y), 1.0f};
		shown->OnTouchEvent(touch, container.viewSize);
		container.frame();
		// Where the touch has left the section, `shown` may point to a destroyed object. It is
		// compared here but not used, and the checks that call it run only for a section still
		// shown.
		ASSERT_EQ(container.GetCurrentSection() == shown, c.shown);
		if (c.shown) {
			EXPECT_EQ(shown->GetSelectedSeries(), c.series);
			EXPECT_EQ(shown->IsEditing(), c.stillEditing);
			// A finished edit with a name is written; browsing and an edit going on write nothing.
			EXPECT_EQ(std::filesystem::exists(filePath()), c.editing && !c.stillEditing);
		}
		container.clearSections();
	}
}
