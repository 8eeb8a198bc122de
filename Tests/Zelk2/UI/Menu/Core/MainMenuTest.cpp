// The main menu as a screen and container: the seasonal theme and its tiles, the default palette
// without one, held buttons at opening, returning to the first section, language and safe-area
// changes, the music's start and restart, keys beyond the key array, rich presence, the version
// line, the title's back marker and the snow.

#include "Zelk2/UI/Menu/MainMenuTestSupport.h"
#include "Zelk2/UI/Menu/MenuTestSupport.h"

#include "Zelk2/Tiles/Fixtures/TileSetWriter.h"
#include "Vorn/Audio/AudioTestSupport.h"
#include "Zelk2/UI/Fixtures/FakeChatServer.h"

#include <Support/TestSupport.h>

#include <Vorn/Audio/AudioStreamPlayer.h>
#include <Vorn/Graphics/RenderQueue.h>
#include <Zelk2/Rendering/PaletteTable.h>
#include <Zelk2/Tiles/TileSet.h>
#include <Zelk2/UI/DiscordRpcClient.h>
#include <Zelk2/UI/Menu/BeginSection.h>
#include <Zelk2/UI/Menu/EpisodeSelectSection.h>
#include <Zelk2/UI/Menu/Core/MenuContent.h>
#include <Zelk2/UI/Menu/SimpleMessageSection.h>

#include <gtest/gtest.h>

#include <cstring>

using MenuScreenTesting::MenuScreenTest;
using Zelk2::UI::Menu::BeginSection;
using Zelk2::UI::Menu::ChangedPreferencesType;
using Zelk2::UI::Menu::MainMenu;
using Theme = Zelk2::UI::Menu::MainMenu::BackgroundTheme;

namespace
{
	// Milliseconds since the Unix epoch. Each constant falls at noon UTC near the middle of its
	// month, so that no local time zone can carry it into a neighbouring month and change the
	// season under test.
	constexpr std::int64_t Jul2024 = 1721044800000;
	constexpr std::int64_t Dec2024 = 1734696000000;
	constexpr std::int64_t Jan2001 = 979560000000;
	constexpr std::int64_t Dec1999 = 945086400000;

	// Gives a tile set whose size the caller picks. The menu takes its background block from high
	// tile numbers, so a set with too few tiles could not supply the rows that the season test
	// expects.
	std::string tileSetFile(std::uint16_t tiles)
	{
		Fixtures::TileSetFile file;
		file.tileCount = tiles;
		for (std::uint32_t i = 0; i < 256; i++) {
			// An opaque grey ramp, red in the lowest byte: entry 16 becomes 0xFF101010.
			file.palette[i] = i | i << 8 | i << 16 | 0xFF000000u;
		}
		return Fixtures::TileSetWriter::Write(file);
	}

	/** A four-channel tracker module of one silent pattern with one sample: music of the menu's kind. */
	std::string silentModule()
	{
		// The parts are appended in file order, since a module has no offsets and a reader finds
		// each part by the sizes before it: 20 bytes of title, 31 sample headers of 30 bytes, the
		// order list, the tag, the pattern and last the sample data.
		std::string module(20, '\0');
		for (int i = 0; i < 31; i++) {
			std::string sample(30, '\0');
			if (i == 0) {
				// 16 words long, volume 64, looping over all of it.
				sample[22] = 0;
				// Lengths are big-endian counts of 16-bit words, so the low byte alone holds 16.
				// That is 32 bytes, which must match the sample data appended at the end.
				sample[23] = 16;
				sample[25] = 64;
				sample[29] = 16;
			}
			module += sample;
		}
		module += char(1);
		module += char(127);
		// All 128 order entries name pattern 0, so exactly one pattern has to follow the tag.
		module += std::string(128, '\0');
		module += "M.K.";
		// 64 rows of 4 channels with 4 bytes per note make 1024 bytes. Zero notes trigger nothing,
		// which keeps the music silent while it still plays.
		module += std::string(64 * 4 * 4, '\0');
		module += std::string(32, '\0');
		return module;
	}

	/** A section that writes the keys it is handed. */
	class KeySection final : public Zelk2::UI::Menu::MenuSection
	{
	public:
		// Keeps only a reference, so the vector has to live as long as keys can reach the section.
		explicit KeySection(std::vector<std::int32_t>& keys) : _keys(keys) {}
		void OnUpdate(float) override {}
		void OnDraw(Zelk2::UI::Canvas*) override {}
		void OnTouchEvent(const Vorn::TouchEvent&, const Vorn::Vector2i&) override {}
		void OnKeyPressed(const Vorn::KeyboardEvent& event) override
		{
			_keys.push_back(std::int32_t(event.sym));
		}

	private:
		std::vector<std::int32_t>& _keys;
	};

	/** The main menu with a chosen view size, recording the elements and texts its main canvas draws. */
	class DrawnMenu final : public MainMenu
	{
	public:
		using MainMenu::MainMenu;

		// Lets a test change the view's height between two draws without resizing anything real.
		Vorn::Vector2i GetViewSize() override
		{
			return viewSize;
		}
		// Records the element instead of drawing it, and does not call the base method, so a draw
		// step leaves a plain list to inspect.
		void DrawElement(Zelk2::AnimState state, std::int32_t, float, float, std::uint16_t, Zelk2::UI::Alignment, const Vorn::Colorf&, float, float,
			bool, bool) override
		{
			elements.push_back(std::uint32_t(state));
		}
		void DrawStringShadow(Haxel::Containers::StringView text, std::int32_t&, float, float, std::uint16_t, Zelk2::UI::Alignment, const Vorn::Colorf&,
			float, float, float, float, float, float, float) override
		{
			texts.emplace_back(text.data(), text.size());
		}

		/** One draw step of the main canvas. */
		void drawMain()
		{
			// Both records start empty, so that what a test finds afterwards comes from this one
			// draw and not from an earlier case.
			elements.clear();
			texts.clear();
			Vorn::RenderQueue queue;
			// The canvas draws through the menu's virtual methods, which fills the two lists. The
			// queue is local and its contents are dropped on return.
			GetCanvas(MenuContainerBase::MainCanvas)->OnDraw(queue);
		}

		// Compares whole strings: a search for "v3.9.0" does not match a longer line that merely
		// begins with it.
		bool drew(const std::string& text) const
		{
			return std::find(texts.begin(), texts.end(), text) != texts.end();
		}

		Vorn::Vector2i viewSize = Vorn::Vector2i(640, 360);
		std::vector<std::uint32_t> elements;
		std::vector<std::string> texts;
	};
}

TEST_F(MenuScreenTest, TheSeasonPicksTheTileSetAndItsBlockOfTiles)
{
	struct Case
	{
		const char* name;
		std::int64_t date;
		std::vector<std::string> tileSets;
		Theme theme;
		// The tile expected at the left of each of the eight rows. Rows usually lie 10 tiles apart
		// in the set while only 8 are used, so 420 to 427 is followed by 430 to 437. The Diamond
		// block is split: after 290 it goes on at 451.
		std::vector<std::uint16_t> rowStarts;
	};
	const Case cases[] = {
		{"December", Dec2024, {"xmas2", "easter99"}, Theme::Xmas, {420, 430, 440, 450, 460, 470, 480, 490}},
		{"January", Jan2001, {"xmas2", "easter99"}, Theme::Xmas, {420, 430, 440, 450, 460, 470, 480, 490}},
		{"December before 2000", Dec1999, {"xmas2", "easter99"}, Theme::Easter, {360, 370, 380, 390, 400, 410, 420, 430}},
		{"July", Jul2024, {"xmas2", "easter99"}, Theme::Easter, {360, 370, 380, 390, 400, 410, 420, 430}},
		{"December without its set", Dec2024, {"carrot1", "diam2"}, Theme::Carrot, {360, 370, 380, 390, 400, 410, 420, 430}},
		{"the last choice", Jul2024, {"diam2"}, Theme::Diamond, {240, 250, 260, 270, 280, 290, 451, 461}},
		{"none", Jul2024, {}, Theme::None, {}},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(c.name);
		// A new folder for each case, so that tile sets of an earlier case cannot be picked.
		ContentTesting::ContentFolder folder;
		Zelk2::ContentResolver::Get().SetHeadless(true);
		for (const std::string& name : c.tileSets) {
			// 500 tiles cover the highest number any case expects, 490 + 7 = 497.
			folder.Write("Tilesets/" + name + ".qzt", tileSetFile(500));
		}
		// The date has to be set before the menu opens, because the theme is read right after
		// opening.
		setDate(c.date);
		MainMenu& opened = open();
		EXPECT_EQ(opened.GetTheme(), c.theme);
		const Zelk2::Tiles::TileMapLayer& layer = opened.GetTileLayer();
		if (c.rowStarts.empty()) {
			EXPECT_EQ(opened.GetTileSet(), nullptr);
			EXPECT_EQ(layer.Width, 0);
			continue;
		}
		ASSERT_EQ(layer.Width, 8);
		ASSERT_EQ(layer.Height, 8);
		EXPECT_TRUE(layer.Visible);
		ASSERT_EQ(layer.PageCount, 1u);
		for (std::int32_t row = 0; row < 8; row++) {
			// Tiles are stored row by row. For December, row 2 starts at index 16 with tile 440
			// and ends at index 23 with tile 447; checking both ends shows that the row runs on
			// without a gap.
			EXPECT_EQ(layer.TilePages[0][std::size_t(row * 8)].TileId, c.rowStarts[std::size_t(row)]);
			EXPECT_EQ(layer.TilePages[0][std::size_t(row * 8 + 7)].TileId, c.rowStarts[std::size_t(row)] + 7);
		}
		// The menu goes while this case's content folder still exists; the folder is removed at
		// the end of the pass.
		menu.reset();
	}
}

TEST_F(MenuScreenTest, WithoutATileSetTheBasePaletteIsTheDefaultAgain)
{
	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	resolver.SetHeadless(false);
	// Without metadata the menu requests no fonts, which would need a device.
	std::filesystem::remove_all(std::filesystem::path(Testing::str(resolver.GetContentPath())) / "Metadata");
	const std::vector<std::uint32_t> palette = ContentTesting::testPalette();
	// Another palette is put in first, so that the comparison below shows that opening the menu
	// brought the default back.
	resolver.ApplyBasePalette(palette.data());

	// Captures from before the opening, since the metadata message is logged while the menu opens.
	Testing::LogCapture capture;
	MainMenu& opened = open();
	EXPECT_EQ(opened.GetTheme(), Theme::None);
	EXPECT_EQ(std::memcmp(resolver.GetPalettes(), Zelk2::Rendering::PaletteTable::GetDefaultPalette(), 256 * sizeof(std::uint32_t)), 0);
	EXPECT_TRUE(capture.contains(Haxel::TraceLevel::Assert, "Cannot load required metadata"));
	EXPECT_EQ(opened.GetSectionCount(), 0u) << "no section without its metadata";

	const std::uint32_t* defaults = Zelk2::Rendering::PaletteTable::GetDefaultPalette();
	EXPECT_EQ(defaults[0], 0u);
	EXPECT_EQ(defaults[255], 254u | 255u << 8 | 255u << 16 | 0xFF000000u);
	// Samples from both ends of the palette, 1 to 9 and 246 to 254: opaque, with hardly any red.
	for (std::int32_t i : {1, 5, 9, 246, 250, 254}) {
		EXPECT_LE(defaults[i] & 0xFFu, 8u) << i;
		EXPECT_EQ(defaults[i] >> 24, 0xFFu) << i;
	}
}

TEST_F(MenuScreenTest, ButtonsHeldWhileTheMenuOpensActOnlyWhenPressedAgain)
{
	open();
	ASSERT_NE(top<BeginSection>(), nullptr);
	// Both keys go down before this test runs a frame, so the menu meets them as already held.
	press(Vorn::KeySym::RETURN);
	press(Vorn::KeySym::ESCAPE);
	frames(3);
	release(Vorn::KeySym::ESCAPE);
	frames();
	EXPECT_NE(top<BeginSection>(), nullptr) << "the held Fire chose nothing";
	EXPECT_EQ(top<BeginSection>()->GetSelectedIndex(), 0) << "the held Menu did not go to Quit";
	release(Vorn::KeySym::RETURN);
	// This frame lets the menu see Return released. Only then does the tap below count as a new
	// press.
	frames();
	tap(Vorn::KeySym::RETURN);
	EXPECT_NE(top<Zelk2::UI::Menu::EpisodeSelectSection>(), nullptr);
}

TEST_F(MenuScreenTest, ResetReturnsToTheFirstSectionOnlyWhenAnotherIsShown)
{
	open();
	BeginSection* first = top<BeginSection>();
	ASSERT_NE(first, nullptr);
	// Moving off the first entry makes a needless rebuild visible: it would put the selection back
	// to 0.
	tap(Vorn::KeySym::DOWN);
	ASSERT_EQ(first->GetSelectedIndex(), 1);
	menu->Reset();
	EXPECT_EQ(menu->GetSectionCount(), 1u);
	EXPECT_EQ(top<BeginSection>(), first);
	EXPECT_EQ(first->GetSelectedIndex(), 1) << "nothing changed";

	Zelk2::UI::Menu::SimpleMessageSection::Show(menu.get(), "covering", false);
	// Two sections cover the first one, so Reset has to remove more than the top of the stack.
	Zelk2::UI::Menu::SimpleMessageSection::Show(menu.get(), "covering more", false);
	// Changed while the first section is covered: "Continue" can appear only if that section
	// refreshes its entries when it is shown again.
	root.resumable = true;
	menu->Reset();
	EXPECT_EQ(menu->GetSectionCount(), 1u);
	EXPECT_EQ(top<BeginSection>(), first) << "the same first section";
	EXPECT_EQ(first->GetItems().front().Type, BeginSection::ItemType::Continue) << "shown again: its entries follow the resume file";
}

TEST_F(MenuScreenTest, ALanguageChangeReplacesTheStackAndASafeAreaChangeLaysItOutAgain)
{
	open();
	// The first section moves on, so that a new one (which starts on its first entry) tells itself apart: the
	// allocator may well place it where the old one was.
	tap(Vorn::KeySym::DOWN);
	ASSERT_EQ(top<BeginSection>()->GetSelectedIndex(), 1);
	std::vector<std::string> journal;
	menu->SwitchToSection(std::make_unique<MenuTesting::JournalSection>(journal, "top"));
	// A safe-area change alone keeps both sections, and the journal shows that the top one was
	// laid out again.
	menu->ApplyPreferencesChanged(ChangedPreferencesType::SafeArea);
	frames();
	EXPECT_EQ(menu->GetSectionCount(), 2u);
	EXPECT_NE(std::find(journal.begin(), journal.end(), "top layout"), journal.end());

	// With both flags set the language decides: the stack of two gives way to one new section. The
	// journalling section is destroyed here, while the local vector it writes to still exists.
	menu->ApplyPreferencesChanged(ChangedPreferencesType::Language | ChangedPreferencesType::SafeArea);
	EXPECT_EQ(menu->GetSectionCount(), 1u);
	ASSERT_NE(top<BeginSection>(), nullptr);
	EXPECT_EQ(top<BeginSection>()->GetSelectedIndex(), 0) << "a new first section, its texts translated again";
	EXPECT_NE(std::find(journal.begin(), journal.end(), "top destroyed"), journal.end());
}

TEST_F(MenuScreenTest, TheMusicStartsTwoFramesAfterOpeningAndAgainSixtyFramesAfterItStopped)
{
	AudioTesting::RegisteredDevice<AudioTesting::FakeAudioDevice> device(4);
	content.WriteContent("Music/menu.qzb", silentModule());
	open();
	// The resolver starts headless in these tests: music comes with the next change of the music choice.
	Zelk2::ContentResolver::Get().SetHeadless(false);
	menu->ApplyPreferencesChanged(ChangedPreferencesType::MainMenu);
	// Headless again at once, so that only the music is made with the resolver in its other mode.
	Zelk2::ContentResolver::Get().SetHeadless(true);
	Vorn::AudioStreamPlayer* music = menu->GetMusic();
	ASSERT_NE(music, nullptr);
	EXPECT_TRUE(music->isLooping());
	EXPECT_EQ(menu->GetMusicStartDelay(), MainMenu::MusicStartDelay);
	frames();
	EXPECT_FALSE(music->isPlaying());
	frames();
	EXPECT_TRUE(music->isPlaying()) << "2 frames after it was made";

	music->stop();
	// This frame notices that the music stopped and sets the restart delay. The 60 frames count
	// from here, so playback resumes on the 61st frame after the call to stop.
	frames();
	EXPECT_EQ(menu->GetMusicStartDelay(), MainMenu::MusicRestartDelay);
	frames(59);
	EXPECT_FALSE(music->isPlaying());
	frames();
	EXPECT_TRUE(music->isPlaying()) << "60 frames after it stopped";
	// Closes the menu before the local audio device is destroyed, as the menu still holds a
	// player.
	menu.reset();
}

TEST_F(MenuScreenTest, KeysBeyondTheKeyArrayReachTheSectionUnrecorded)
{
	open();
	std::vector<std::int32_t> keys;
	menu->SwitchToSection(std::make_unique<KeySection>(keys));
	press(Vorn::KeySym::UNKNOWN);
	press(Vorn::KeySym::A);
	// UNKNOWN arrives as 228 and in its turn before A, so the section gets every key, while the
	// menu's own record of held keys is checked only for A.
	EXPECT_EQ(keys, (std::vector<std::int32_t>{228, std::int32_t(Vorn::KeySym::A)}));
	EXPECT_EQ(menu->GetPressedKeys().size(), MainMenu::KeyBits);
	EXPECT_TRUE(menu->GetPressedKeys().test(std::uint64_t(Vorn::KeySym::A)));
	release(Vorn::KeySym::A);
	EXPECT_FALSE(menu->GetPressedKeys().test(std::uint64_t(Vorn::KeySym::A)));
}

TEST_F(MenuScreenTest, RichPresenceIsSentOnlyWhenEnabledAndConnected)
{
	struct Case
	{
		bool enabled;
		bool connected;
		bool sent;
	};
	Zelk2::UI::DiscordRpcClient& client = Zelk2::UI::DiscordRpcClient::Get();
	for (const Case& c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
		SCOPED_TRACE(testing::Message() << "enabled " << c.enabled << ", connected " << c.connected);
		ChatTesting::FakeChatServer chat;
		if (c.connected) {
			ASSERT_TRUE(chat.signIn("7", "Menu"));
		}
		// Set before the menu opens, because the menu sends its presence without any further call
		// from the test.
		Zelk2::PreferencesCache::EnableDiscordIntegration = c.enabled;
		open();
		if (c.connected) {
			// A request of the test's own follows: it comes first when the menu sent none.
			Zelk2::UI::RichPresence marker;
			marker.State = "marker";
			// Requests arrive in order, so the first frame received is the menu's if it sent one
			// and otherwise this marker. Receiving therefore has something to wait for in either
			// case.
			client.SetRichPresence(marker);
			const std::optional<ChatTesting::ChatFrame> frame = chat.receive();
			ASSERT_TRUE(frame.has_value());
			EXPECT_EQ(frame->opcode, 1u);
			const bool sent = (frame->payload.find("\"state\":\"Resting in main menu\"") != std::string::npos);
			EXPECT_EQ(sent, c.sent) << frame->payload;
			if (sent) {
				EXPECT_NE(frame->payload.find("\"assets\":{\"large_image\":\"main-transparent\"}"), std::string::npos) << frame->payload;
				EXPECT_EQ(frame->payload.find("details"), std::string::npos);
			}
		}
		menu.reset();
		// The client is shared by the whole program, so it is disconnected to let the next case
		// begin without a connection.
		client.Disconnect();
	}
}

TEST_F(MenuScreenTest, TheVersionLineNamesANewerVersionAndHidesInLowViewsUnderSubsections)
{
	struct Version
	{
		const char* newest;
		const char* shown;
	};
	// An unknown or equal version leaves the running one alone on the line; a newer one is added
	// after an arrow in a colour of its own. In the last case the dropped form feed turns the
	// colour code from the network into plain text.
	for (const Version& v : {Version{"", "v3.9.0"}, Version{"3.9.0", "v3.9.0"}, Version{"3.9.1", "v3.9.0  \xe2\x80\xba \f[c:#9e7056]v3.9.1"},
			 Version{"3.\f[c:#ff0000]9.2", "v3.9.0  \xe2\x80\xba \f[c:#9e7056]v3.[c:#ff0000]9.2"}}) {
		EXPECT_EQ(Testing::str(MainMenu::FormatVersionText(v.newest)), v.shown) << "form feeds from the network are dropped";
	}

	root.newestVersion = "3.9.1";
	auto drawn = std::make_shared<DrawnMenu>(&root, false);
	const std::string line = "v3.9.0  \xe2\x80\xba \f[c:#9e7056]v3.9.1";
	struct Case
	{
		std::int32_t height;
		bool subsection;
		bool shown;
	};
	// 300 is the lowest height that keeps the line under a subsection, and 299 hides it. With the
	// first section alone the line stays, even at 200.
	for (const Case& c : {Case{300, true, true}, Case{299, true, false}, Case{299, false, true}, Case{200, false, true}}) {
		while (drawn->GetSectionCount() > 1) {
			drawn->LeaveSection();
			// Each pass leaves the top section and runs a frame before counting again, so that
			// every case starts from the first section alone.
			drawn->OnBeginFrame();
		}
		if (c.subsection) {
			Zelk2::UI::Menu::SimpleMessageSection::Show(drawn.get(), "sub", false);
		}
		drawn->viewSize = Vorn::Vector2i(480, c.height);
		drawn->drawMain();
		EXPECT_EQ(drawn->drew(line), c.shown) << c.height << " " << c.subsection;
	}
}

TEST_F(MenuScreenTest, TheBackMarkerShowsWithinTouchTimeUnderASubsection)
{
	auto drawn = std::make_shared<DrawnMenu>(&root, false);
	auto marker = [&drawn] {
		drawn->drawMain();
		return std::count(drawn->elements.begin(), drawn->elements.end(), std::uint32_t(Zelk2::UI::Menu::MenuElement::BackMarker));
	};
	Vorn::TouchEvent touch;
	touch.type = Vorn::TouchEventType::Move;
	// The touch comes before the subsection exists: the marker's time runs from the touch, not
	// from the moment the section is shown.
	drawn->OnTouchEvent(touch);
	EXPECT_EQ(marker(), 0) << "only the first section is shown";
	Zelk2::UI::Menu::SimpleMessageSection::Show(drawn.get(), "sub", false);
	EXPECT_EQ(marker(), 1);
	// 1199 frames keep the marker, and the single one after the next check makes 1200 and ends it.
	// This menu is not the fixture's, so its frames are run by hand.
	for (int i = 0; i < 1199; i++) {
		drawn->OnBeginFrame();
	}
	EXPECT_EQ(marker(), 1) << "still within 1200 frames of the touch";
	drawn->OnBeginFrame();
	EXPECT_EQ(marker(), 0);
}

TEST_F(MenuScreenTest, SnowSpawnsWithTheFrameTimeAndEachFlakeDriftsThenFades)
{
	open();
	for (int i = 0; i < 200; i++) {
		// 3 * 0.3 + 1 = 1.9 floors to 1, which spawns nothing. Spawning is random, so one empty
		// call would prove little and many are made.
		menu->SpawnSnow(0.3f);
	}
	EXPECT_TRUE(menu->GetSnowParticles().empty()) << "below a third of a frame, 3t + 1 floors to 1";
	// A full frame may also spawn nothing, hence the loop. It ends with the first call that does,
	// so the count below belongs to a single call.
	while (menu->GetSnowParticles().empty()) {
		menu->SpawnSnow(1.0f);
	}
	const std::size_t spawned = menu->GetSnowParticles().size();
	EXPECT_LE(spawned, 3u);
	for (const Zelk2::Tiles::DestructibleDebris& flake : menu->GetSnowParticles()) {
		EXPECT_EQ(flake.Time, 160.0f);
		EXPECT_LT(flake.SpeedX, 0.0f) << "drifting left";
		EXPECT_GT(flake.SpeedY, 0.0f) << "and down";
		EXPECT_GE(flake.Depth, 580);
		EXPECT_LT(flake.Depth, 720);
	}
	std::int32_t frame = 0;
	// The limit of 300 ends the loop even if a flake stayed forever; the upper bound below would
	// then fail.
	for (; frame < 300 && !menu->GetSnowParticles().empty(); frame++) {
		// 159 steps have run at this point, the last moment before the flakes' time of 160 is used
		// up.
		if (frame == 159) {
			for (const Zelk2::Tiles::DestructibleDebris& flake : menu->GetSnowParticles()) {
				EXPECT_EQ(flake.Alpha, 1.0f) << "no fading within 160 frames";
			}
		}
		menu->AdvanceSnow(1.0f);
	}
	EXPECT_GT(frame, 160);
	EXPECT_LE(frame, 160 + 51) << "faded within 50 frames";
}

TEST_F(MenuScreenTest, TheWhiteCoverAndTheOpeningAnimationRunTheirCourse)
{
	open(true);
	EXPECT_EQ(menu->GetTransitionWhite(), 1.0f);
	EXPECT_EQ(menu->GetLogoTransition(), 0.0f);
	frames(25);
	EXPECT_NEAR(menu->GetLogoTransition(), 1.0f, 1e-5f);
	// 25 + 24 = 49 frames, one short of the full course: a trace of white must remain, and the
	// next frame clears it.
	frames(24);
	EXPECT_GT(menu->GetTransitionWhite(), 0.0f);
	frames();
	EXPECT_LT(menu->GetTransitionWhite(), 1e-5f) << "clear 50 frames after the intro";
	// Scaled to 255 this is 25, 89, 255, the horizon that the screen test looks for in the drawn
	// frame; 0.06 likewise gives the 15 of the night sky. The fourth component is 0 for Easter
	// alone and 1 for the other themes.
	EXPECT_EQ(MainMenu::GetHorizonColor(Theme::Easter), Vorn::Colorf(0.098f, 0.35f, 1.0f, 0.0f));
	for (Theme theme : {Theme::Xmas, Theme::Carrot, Theme::Diamond, Theme::None}) {
		EXPECT_EQ(MainMenu::GetHorizonColor(theme), Vorn::Colorf(0.0f, 0.0f, 0.06f, 1.0f));
	}
}
