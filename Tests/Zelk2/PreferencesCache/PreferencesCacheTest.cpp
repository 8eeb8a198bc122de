// The settings store itself: defaults, the default player name, the touch layout and loading a
// language's catalogue.

#include "Zelk2/PreferencesTestSupport.h"
#include "Zelk2/UI/Fixtures/FakeChatServer.h"

#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/DiscordRpcClient.h>

#include <Vorn/AppConfiguration.h>
#include <Vorn/Application.h>
#include <Vorn/Base/I18n.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using namespace PreferencesTesting;
using Haxel::TraceLevel;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Testing::str;
using Zelk2::PreferencesCache;



namespace
{
	// Compares every field of each touch button with a table in button order. It serves both the
	// start-up defaults and the reset test, so a change to the default layout is made here once.
	void expectDefaultTouchLayout()
	{
		const Zelk2::TouchButtonInfo expected[] = {{7, 36, 1, 0}, {138, 14, 1, 1}, {69, 43, 1, 1}, {0, 58, 1, 1}, {66, 115, 1, 1}, {7, 7, 1, 3}, {7, 7, 1, 2}};
		// The table has seven entries and the loop runs to TouchButtonsCount, so a new button
		// needs a new row here, or the loop reads past the table.
		for (int i = 0; i < PreferencesCache::TouchButtonsCount; i++) {
			SCOPED_TRACE(i);
			EXPECT_EQ(PreferencesCache::TouchButtons[i].X, expected[i].X);
			EXPECT_EQ(PreferencesCache::TouchButtons[i].Y, expected[i].Y);
			EXPECT_EQ(PreferencesCache::TouchButtons[i].Scale, expected[i].Scale);
			EXPECT_EQ(PreferencesCache::TouchButtons[i].Alignment, expected[i].Alignment);
		}
	}

	/** The defaults every member has before Initialize() and after a first start. */
	void expectDefaults()
	{
		EXPECT_FALSE(PreferencesCache::EnableFullscreen);
		EXPECT_EQ(PreferencesCache::ShowPerformanceMetrics, 0);
		EXPECT_TRUE(PreferencesCache::ShowPlayerTrails);
		EXPECT_TRUE(PreferencesCache::PreferZoomOut);
		EXPECT_FALSE(PreferencesCache::EnableReforgedGameplay);
		EXPECT_TRUE(PreferencesCache::EnableLedgeClimbing);
		EXPECT_EQ(PreferencesCache::WeaponWheel, 1);
		EXPECT_TRUE(PreferencesCache::EnableRgbLights);
		EXPECT_TRUE(PreferencesCache::AllowLevelScripts);
		EXPECT_TRUE(PreferencesCache::EnableDiscordIntegration);
		EXPECT_FALSE(PreferencesCache::TutorialCompleted);
		EXPECT_EQ(str(PreferencesCache::GetLanguage()), "");
		EXPECT_FALSE(PreferencesCache::AllowCheats);
		EXPECT_TRUE(PreferencesCache::BackgroundDithering);
		EXPECT_TRUE(PreferencesCache::SwitchToNewWeapon);
		EXPECT_TRUE(PreferencesCache::EnableContinuousJump);
		EXPECT_TRUE(PreferencesCache::BlurEffects);
		EXPECT_TRUE(PreferencesCache::ShowMinimap);
		EXPECT_EQ(PreferencesCache::RescaleMode, 0);
		// 0.7, 0.8 and 0.4 have no exact binary form, hence the comparison with a tolerance of a
		// few units in the last place.
		EXPECT_FLOAT_EQ(PreferencesCache::MasterVolume, 0.7f);
		EXPECT_FLOAT_EQ(PreferencesCache::SfxVolume, 0.8f);
		EXPECT_FLOAT_EQ(PreferencesCache::MusicVolume, 0.4f);
		EXPECT_EQ(PreferencesCache::GamepadButtonLabels, 0);
		EXPECT_EQ(PreferencesCache::GamepadRumble, 1);
		EXPECT_EQ(PreferencesCache::OverwriteEpisodeEnd, 0);
		EXPECT_EQ(PreferencesCache::LightingResolution, 100);
		expectDefaultTouchLayout();
		EXPECT_EQ(PreferencesCache::PlayerColors, 0u);
		EXPECT_EQ(PreferencesCache::ApplyCustomColors, 2);
		EXPECT_EQ(PreferencesCache::RenderingResolution, 100);
		EXPECT_EQ(PreferencesCache::ParticleQuality, 2);
		EXPECT_EQ(PreferencesCache::OutputFrequency, 0);
		for (std::uint16_t margin : PreferencesCache::SafeAreaMargins) {
			EXPECT_EQ(margin, 0);
		}
		EXPECT_EQ(PreferencesCache::MaxFps, -1);
		EXPECT_FALSE(PreferencesCache::BypassCache);
		EXPECT_FALSE(PreferencesCache::AllowCheatsLives);
		EXPECT_FALSE(PreferencesCache::AllowCheatsUnlock);
	}
}

// The first half reads the static initial values, so nothing may have changed a setting earlier in
// this process.
TEST(PreferencesCacheTest, EverySettingHoldsItsDefaultBeforeStartUpAndAfterAFirstStart)
{
	expectDefaults();
	EXPECT_FALSE(PreferencesCache::FirstRun);
	EXPECT_TRUE(PreferencesCache::ConfigPath.empty());

	IsolatedUser user;
	// Initialize() runs in a child process, so what it changes does not reach the other tests. The
	// new user has no configuration file, which makes this a first start, and takes no language
	// from the machine, so GetLanguage() stays empty.
	user.run([]() {
		Vorn::AppConfiguration config;
		PreferencesCache::Initialize(config);
		EXPECT_TRUE(PreferencesCache::FirstRun);
		expectDefaults();
	});
}

TEST(PreferencesCacheTest, TheDefaultPlayerNamePrefersTheChatNameThenTheStoredNameThenTheSystemUser)
{
	// The first row meets every condition for the chat name. Each later row takes one away
	// (integration off, not signed in, empty chat name) and must fall back to the stored name.
	const struct
	{
		bool integration;
		bool connected;
		const char* chatName;
		const char* playerName;
		const char* expected;
	} cases[] = {
		{true, true, "Quill", "Stored", "Quill"},
		{false, true, "Quill", "Stored", "Stored"},
		{true, false, "Quill", "Stored", "Stored"},
		{true, true, "", "Stored", "Stored"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.expected);
		PreferencesCache::EnableDiscordIntegration = c.integration;
		PreferencesCache::PlayerName = c.playerName;
		// The server exists in every row, but only a row with `connected` signs in.
		ChatTesting::FakeChatServer chat;
		if (c.connected) {
			ASSERT_TRUE(chat.signIn("42", c.chatName));
		}
		EXPECT_EQ(str(PreferencesCache::GetDefaultPlayerName()), c.expected);
		// The client is shared by the whole process, so it is disconnected before the next row;
		// otherwise a row without a sign-in could still see the previous one.
		Zelk2::UI::DiscordRpcClient::Get().Disconnect();
	}

	// Nothing stored: the operating system's user, or failing that a name made from the player's id.
	PreferencesCache::PlayerName = String();
	// The machine's user is not known in advance, so it is asked for here and the expectation
	// below covers an empty name too.
	const String systemUser = Vorn::GetApplication().GetUserName();
	// The last two bytes of the id give the number as two lower-case hex digits each: 0x0A and
	// 0x3F become "0a3f", with the leading zero kept.
	PreferencesCache::UniquePlayerID.Bytes[14] = 0x0A;
	PreferencesCache::UniquePlayerID.Bytes[15] = 0x3F;
	EXPECT_EQ(str(PreferencesCache::GetDefaultPlayerName()), systemUser.empty() ? std::string("Player 0a3f") : str(systemUser));
	// Passing the names directly reaches the fallback to the id even on a machine that reports a
	// user.
	EXPECT_EQ(str(PreferencesCache::ChooseDefaultPlayerName({}, "someone")), "someone");
	EXPECT_EQ(str(PreferencesCache::ChooseDefaultPlayerName({}, {})), "Player 0a3f");
	PreferencesCache::UniquePlayerID.Bytes[14] = 0xF0;
	// A small second byte must be padded as well: 0x01 gives "01", so the name ends in "f001" and
	// not "f01".
	PreferencesCache::UniquePlayerID.Bytes[15] = 0x01;
	EXPECT_EQ(str(PreferencesCache::ChooseDefaultPlayerName({}, {})), "Player f001");
}

TEST(PreferencesCacheTest, ResetTouchControlsRestoresTheDefaultLayout)
{
	// Position and scale differ from the defaults of every button, so one that the reset misses is
	// noticed.
	for (auto& button : PreferencesCache::TouchButtons) {
		button = {1.0f, 2.0f, 3.0f, 3};
	}
	PreferencesCache::ResetTouchControls();
	expectDefaultTouchLayout();
}

TEST(PreferencesCacheTest, ALanguageLoadsFromUserContentThenCacheThenContent)
{
	IsolatedUser user;
	user.run([&]() {
		// Each catalogue translates "Hello" with the name of its own folder, so the text shows
		// which file was loaded. The relative paths lie in the child's working folder.
		for (const char* folder : {"user", "content", "cache"}) {
			std::filesystem::create_directories(std::string(folder) + "/Translations");
			Testing::WriteFile(std::string(folder) + "/Translations/de.mo", helloCatalogue(std::string("Hallo ") + folder));
		}
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		// The argument order is not the search order: the cache is passed third but is tried
		// before the content folder.
		resolver.SetContentRoots("user", "content", "cache", "source");

		ASSERT_TRUE(PreferencesCache::TryLoadLanguage("de"));
		EXPECT_EQ(str(Vorn::I18n::Get().GetTranslation("Hello")), "Hallo user");
		// Removing the catalogue that won uncovers the next one, and each reload must replace the
		// translation loaded before.
		std::filesystem::remove("user/Translations/de.mo");
		ASSERT_TRUE(PreferencesCache::TryLoadLanguage("de"));
		EXPECT_EQ(str(Vorn::I18n::Get().GetTranslation("Hello")), "Hallo cache");
		std::filesystem::remove("cache/Translations/de.mo");
		ASSERT_TRUE(PreferencesCache::TryLoadLanguage("de"));
		EXPECT_EQ(str(Vorn::I18n::Get().GetTranslation("Hello")), "Hallo content");

		// A catalogue found nowhere is no error: the built-in texts stay.
		Testing::LogCapture capture;
		EXPECT_FALSE(PreferencesCache::TryLoadLanguage("fr"));
		EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
	});
}

TEST(PreferencesCacheTest, ALanguageThatWouldLeaveTheTranslationFoldersIsRefused)
{
	IsolatedUser user;
	user.run([&]() {
		// A catalogue that such a code would reach if it were followed.
		std::filesystem::create_directories("content/Translations/sub");
		// This file lies one level above the translation folder, where "../evil" leads once ".mo"
		// is added. The folder "sub" has to exist for "sub/../../evil" to resolve to the same
		// file.
		Testing::WriteFile("content/evil.mo", helloCatalogue("outside"));
		// The extension is left off because a language code is given without it.
		const std::string absolute = std::filesystem::absolute("content/evil").string();
		Zelk2::ContentResolver::Get().SetContentRoots("", "content", "cache", "source");

		// The codes cover an absolute path, a step to the parent, the same step hidden behind a
		// subfolder, a backslash and a bare "..".
		for (const std::string& code : {absolute, std::string("../evil"), std::string("sub/../../evil"), std::string("\\evil"), std::string("..")}) {
			SCOPED_TRACE(code);
			Testing::LogCapture capture;
			EXPECT_FALSE(PreferencesCache::TryLoadLanguage(Testing::view(code)));
			// A false result alone would also fit a catalogue that was not found, as with "fr"
			// above; the warning shows that the code itself was turned down. The capture is new
			// for each code, so an earlier warning cannot count.
			EXPECT_TRUE(capture.contains(TraceLevel::Warning, "is refused"));
			// With no catalogue loaded the id comes back unchanged; "outside" would mean that the
			// file had been read.
			EXPECT_EQ(str(Vorn::I18n::Get().GetTranslation("Hello")), "Hello");
		}
	});
}
