// Start-up of the settings: where the configuration lives, the log file, the switches, and the
// language and Steam Deck choice of a first start.

#include "Zelk2/PreferencesTestSupport.h"

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>

#include <Vorn/AppConfiguration.h>
#include <Vorn/Application.h>
#include <Vorn/Base/I18n.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using namespace PreferencesTesting;
using Haxel::TraceLevel;
using Testing::str;
using Zelk2::PlayerAction;
using Zelk2::PreferencesCache;
using Zelk2::UI::ControlScheme;

namespace
{
	/** Initialize() with `arguments`; returns the configuration it filled. */
	Vorn::AppConfiguration initialize(const std::vector<std::string>& arguments)
	{
		// The settings end up in static members of PreferencesCache, where the tests read them;
		// the returned object is needed only for values that go to the application, such as
		// fixedBatchSize.
		Vorn::AppConfiguration config;
		setArguments(config, arguments);
		PreferencesCache::Initialize(config);
		return config;
	}

	std::string translationOf(const char* text)
	{
		// Without a loaded translation the text itself comes back, so "Hello" in a test means that
		// no catalogue is in use.
		return str(Vorn::I18n::Get().GetTranslation(text));
	}
}

TEST(PreferencesCacheCommandLineTest, TheConfigurationIsFoundByTheRulesOfItsPlace)
{
	// A path after /config goes first, even if the file does not exist or a local file does; then
	// a file in the working directory; then the user's folder. /config without a following
	// argument has no effect.
	const struct
	{
		const char* name;
		std::vector<std::string> arguments;
		std::vector<std::string> env;
		/** Written in the working directory first. */
		bool localFile;
		/** The expected path; "@" stands for the user's configuration file. */
		const char* expected;
	} cases[] = {
		{"the user's folder", {}, {}, false, "@"},
		{"a file in the working directory", {}, {}, true, "Zelk2.config"},
		{"/config as the last argument", {"/fullscreen", "/config"}, {}, false, "@"},
		{"/config with a missing file", {"/config", "my.cfg"}, {}, false, "my.cfg"},
		{"the last /config wins", {"/config", "a.cfg", "/config", "b.cfg"}, {}, true, "b.cfg"},
	};
	IsolatedUser user;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		user.run([&]() {
			if (c.localFile) {
				ASSERT_TRUE(Testing::WriteFile("Zelk2.config", ConfigFixture{}.file()));
			}
			initialize(c.arguments);
			const std::string expected = (std::string(c.expected) == "@" ? user.configFile() : std::string(c.expected));
			EXPECT_EQ(str(PreferencesCache::ConfigPath), expected);
			// The next case may expect no local file, and one left here would win over the user's
			// folder.
			std::filesystem::remove("Zelk2.config");
		}, c.env);
	}

	// A relative XDG_CONFIG_HOME is not used; without any home the working directory is.
	user.run([&]() {
		initialize({});
		// The path falls back to .config in the home folder; \xc2\xb2 is the UTF-8 form of the
		// superscript two.
		EXPECT_EQ(str(PreferencesCache::ConfigPath), user.home() + "/.config/Zelk\xc2\xb2 Solvane/Zelk2.config");
	}, {"XDG_CONFIG_HOME=relative"});
	user.run([&]() {
		// Installed before the call, because the message is written during initialization.
		Testing::LogCapture capture;
		initialize({});
		EXPECT_EQ(str(PreferencesCache::ConfigPath), "Zelk2.config");
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Cannot find home directory"));
	}, {"XDG_CONFIG_HOME=", "HOME="});
}

TEST(PreferencesCacheCommandLineTest, AFirstStartCreatesTheConfigurationAndSourceFoldersAndTheFirstSaveTheFile)
{
	IsolatedUser user;
	user.run([&]() {
		initialize({"/config", "nested/folder/my.cfg"});
		EXPECT_TRUE(PreferencesCache::FirstRun);
		EXPECT_TRUE(std::filesystem::is_directory("nested/folder"));
		EXPECT_TRUE(std::filesystem::is_directory("Source")) << "the converter's input folder";
		// Start-up prepares only the folders. Until Save() there is no file, so a further start
		// would count as a first one again.
		EXPECT_FALSE(Testing::PathExists("nested/folder/my.cfg"));
		PreferencesCache::Save();
		EXPECT_TRUE(Testing::PathExists("nested/folder/my.cfg"));
	});
}

TEST(PreferencesCacheCommandLineTest, SwitchesOverrideTheStoredSettingsForTheRun)
{
	ConfigFixture stored;
	// Differs from the 0 that /no-rescale sets, so the switch has something to change; the case
	// without arguments expects it back unchanged.
	stored.rescaleMode = 0x82;
	stored.flags = 1ull << 0;  // full screen
	// Frame limits below 24 are raised to it, as 10 is; 0 or text that is not a number gives -1,
	// and a number too large for an int gives INT_MAX. /no-vsync sets 0 but yields to /max-fps in
	// either order. The workaround's name counts only directly after /gpu-workaround, the three
	// cheat switches do not imply one another, and /Windowed shows that case matters.
	const struct
	{
		std::vector<std::string> arguments;
		// Gets the filled configuration; most checks ignore it and look at the static settings
		// instead.
		std::function<bool(const Vorn::AppConfiguration&)> check;
	} cases[] = {
		{{"/max-fps:10"}, [](const auto&) { return PreferencesCache::MaxFps == 24; }},
		{{"/max-fps:0"}, [](const auto&) { return PreferencesCache::MaxFps == -1; }},
		{{"/max-fps:abc"}, [](const auto&) { return PreferencesCache::MaxFps == -1; }},
		{{"/max-fps:"}, [](const auto&) { return PreferencesCache::MaxFps == -1; }},
		{{"/max-fps:144"}, [](const auto&) { return PreferencesCache::MaxFps == 144; }},
		{{"/max-fps:99999999999"}, [](const auto&) { return PreferencesCache::MaxFps == INT_MAX; }},
		{{"/no-vsync"}, [](const auto&) { return PreferencesCache::MaxFps == 0; }},
		{{"/max-fps:90", "/no-vsync"}, [](const auto&) { return PreferencesCache::MaxFps == 90; }},
		{{"/no-vsync", "/max-fps:90"}, [](const auto&) { return PreferencesCache::MaxFps == 90; }},
		{{"/gpu-workaround", "fixed-batch-size"}, [](const auto& config) { return config.fixedBatchSize == 10; }},
		{{"/gpu-workaround"}, [](const auto& config) { return config.fixedBatchSize == 0; }},
		{{"/gpu-workaround", "other"}, [](const auto& config) { return config.fixedBatchSize == 0; }},
		{{"fixed-batch-size"}, [](const auto& config) { return config.fixedBatchSize == 0; }},
		{{"/bypass-cache"}, [](const auto&) { return PreferencesCache::BypassCache; }},
		{{"/cheats"}, [](const auto&) { return PreferencesCache::AllowCheats && !PreferencesCache::AllowCheatsLives; }},
		{{"/cheats-lives"}, [](const auto&) { return PreferencesCache::AllowCheatsLives && !PreferencesCache::AllowCheats; }},
		{{"/cheats-unlock"}, [](const auto&) { return PreferencesCache::AllowCheatsUnlock && !PreferencesCache::AllowCheats; }},
		{{"/windowed"}, [](const auto&) { return !PreferencesCache::EnableFullscreen; }},
		{{"/windowed", "/fullscreen"}, [](const auto&) { return PreferencesCache::EnableFullscreen; }},
		{{"/Windowed"}, [](const auto&) { return PreferencesCache::EnableFullscreen; }},
		{{"/no-rgb"}, [](const auto&) { return !PreferencesCache::EnableRgbLights; }},
		{{"/no-rescale"}, [](const auto&) { return PreferencesCache::RescaleMode == 0; }},
		{{}, [](const auto&) { return PreferencesCache::RescaleMode == 0x82 && PreferencesCache::MaxFps == -1; }},
		{{"/mute"}, [](const auto&) { return PreferencesCache::MasterVolume == 0.0f && PreferencesCache::SfxVolume != 0.0f; }},
	};
	IsolatedUser user;
	const std::string path = user.dir.file("stored.config");
	ASSERT_TRUE(Testing::WriteFile(path, stored.file()));
	user.run([&]() {
		for (const auto& c : cases) {
			// Each case loads the stored file again, so a switch of one case does not reach the
			// next: nothing is saved in between.
			std::vector<std::string> arguments = {"/config", path};
			arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
			SCOPED_TRACE(c.arguments.empty() ? "(none)" : c.arguments.front() + (c.arguments.size() > 1 ? " " + c.arguments[1] : ""));
			const Vorn::AppConfiguration config = initialize(arguments);
			EXPECT_TRUE(c.check(config));
		}
	});
}

TEST(PreferencesCacheCommandLineTest, ResetSwitchesForgetTheFileOrTheBindings)
{
	ConfigFixture stored = nonDefaultFixture(19);
	IsolatedUser user;
	const std::string path = user.dir.file("stored.config");
	ASSERT_TRUE(Testing::WriteFile(path, stored.file()));
	user.run([&]() {
		// The file exists but is not read, so the start counts as a first one with default values.
		// /mute still applies, on top of the defaults.
		initialize({"/config", path, "/reset-config", "/mute"});
		EXPECT_TRUE(PreferencesCache::FirstRun);
		EXPECT_FLOAT_EQ(PreferencesCache::MasterVolume, 0.0f);
		EXPECT_FLOAT_EQ(PreferencesCache::SfxVolume, 0.8f);
		EXPECT_FALSE(PreferencesCache::EnableFullscreen);
		EXPECT_EQ(PreferencesCache::LightingResolution, 100);
		EXPECT_EQ(PreferencesCache::GetEpisodeEnd("prince"), nullptr);

		// The reset above did not touch the file: without it the stored bindings are back, and for
		// Left there are none.
		initialize({"/config", path});
		EXPECT_TRUE(ControlScheme::GetMappings(0, PlayerAction::Left).empty()) << "the file's bindings";
		initialize({"/config", path, "/reset-controls"});
		EXPECT_EQ(ControlScheme::GetMappings(0, PlayerAction::Left).size(), 3u) << "the default bindings";
		// Full screen is off by default and on in the file, so this shows that the file was read
		// and only the bindings were replaced.
		EXPECT_TRUE(PreferencesCache::EnableFullscreen) << "everything else as stored";

		// A switch that changes a stored setting is saved with the next save.
		initialize({"/config", path, "/mute", "/windowed"});
		PreferencesCache::Save();
		// No switches this time, so the muted volume and the window can only come from the file.
		initialize({"/config", path});
		EXPECT_FLOAT_EQ(PreferencesCache::MasterVolume, 0.0f);
		EXPECT_FALSE(PreferencesCache::EnableFullscreen);
		// The default bindings of the /reset-controls start were not saved, and the later save
		// kept the file's own bindings.
		EXPECT_EQ(ControlScheme::GetMappings(0, PlayerAction::Left).size(), 0u);
	});
}

TEST(PreferencesCacheCommandLineTest, TheSteamDeckLabelsAreChosenOnAFirstStartOnly)
{
	ConfigFixture stored;
	// Neither 3, the choice on a Steam Deck, nor 0, the choice elsewhere, so the source of the
	// value can be told.
	stored.gamepadButtonLabels = 4;
	IsolatedUser user;
	const std::string path = user.dir.file("stored.config");
	ASSERT_TRUE(Testing::WriteFile(path, stored.file()));
	user.run([&]() {
		initialize({});
		EXPECT_EQ(PreferencesCache::GamepadButtonLabels, 3);
		// The variable is still set, but a stored choice must not be overwritten at each start.
		initialize({"/config", path});
		EXPECT_EQ(PreferencesCache::GamepadButtonLabels, 4);
	}, {"SteamDeck=1"});
	// Only the value 1 counts as a Steam Deck.
	user.run([&]() {
		initialize({});
		EXPECT_EQ(PreferencesCache::GamepadButtonLabels, 0);
	}, {"SteamDeck=yes"});
}

TEST(PreferencesCacheCommandLineTest, AFirstStartTakesTheLanguageFromTheEnvironment)
{
	// The encoding after "." or "@" is cut off, and the rest is tried in lower case with a hyphen,
	// then as the bare language: de_DE.UTF-8 gives de-de, then de. LANG goes before LC_ALL;
	// C.UTF-8 ends the search, while an empty LANG or "c" passes it on. English needs no
	// catalogue, and a language without one leaves the texts as they are.
	const struct
	{
		std::vector<std::string> env;
		std::vector<const char*> catalogues;
		const char* language;
		/** The translation of "Hello" afterwards. */
		const char* hello;
	} cases[] = {
		{{"LANG=de_DE.UTF-8"}, {"de"}, "de", "Hallo de"},
		{{"LANG=de_DE.UTF-8"}, {"de", "de-de"}, "de-de", "Hallo de-de"},
		{{"LANG=de_DE@euro"}, {"de"}, "de", "Hallo de"},
		{{"LANG=pt_BR.UTF-8"}, {"pt", "pt-br"}, "pt-br", "Hallo pt-br"},
		{{"LANG=C.UTF-8", "LC_ALL=fr_FR"}, {"fr"}, "", "Hello"},
		{{"LANG=c", "LC_ALL=fr_FR"}, {"fr"}, "fr", "Hallo fr"},
		{{"LANG=en_US.UTF-8"}, {"en"}, "", "Hello"},
		{{"LANG=", "LC_ALL=fr_FR"}, {"fr-fr", "fr"}, "fr-fr", "Hallo fr-fr"},
		{{"LANG=", "LC_ALL=fr_FR"}, {"fr"}, "fr", "Hallo fr"},
		{{"LC_MESSAGES=it_IT"}, {"it"}, "it", "Hallo it"},
		{{"LANG=xx_YY"}, {"de"}, "", "Hello"},
		{{"LANG=es_419.UTF-8"}, {"es"}, "es", "Hallo es"},
	};
	IsolatedUser user;
	for (const auto& c : cases) {
		SCOPED_TRACE(c.env.front() + " with " + c.catalogues.front());
		user.run([&]() {
			// A catalogue of the case before would otherwise be found by this one.
			std::filesystem::remove_all("Cache");
			std::filesystem::create_directories("Cache/Translations");
			for (const char* code : c.catalogues) {
				// The text names its own code, so the translation shows which of several
				// catalogues was loaded.
				Testing::WriteFile(std::string("Cache/Translations/") + code + ".mo", helloCatalogue(std::string("Hallo ") + code));
			}
			// This file is never saved, so every case is a first start; with a stored
			// configuration the environment would not be asked.
			initialize({"/config", "first.config"});
			EXPECT_EQ(str(PreferencesCache::GetLanguage()), c.language);
			EXPECT_EQ(translationOf("Hello"), c.hello);
		}, c.env);
	}
}

TEST(PreferencesCacheCommandLineTest, ALanguageFromTheEnvironmentNeverReadsACatalogueOutsideTheTranslationFolders)
{
	IsolatedUser user;
	const std::string outside = user.dir.file("evil");
	// A valid catalogue at the very path that LANG names, so that following the path would show as
	// a translated text instead of a failed read.
	ASSERT_TRUE(Testing::WriteFile(outside + ".mo", helloCatalogue("outside")));
	const struct
	{
		std::string lang;
		bool warned;
	} cases[] = {
		{outside, false},	// too long for a language code, and cut at its first '-', '_' or '.'
		{"../x", false},	// cut at its first dot, which leaves nothing
		{"/x", true},		// short enough to be tried: refused
		{"\\x", true},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.lang);
		user.run([&]() {
			std::filesystem::create_directories("Cache/Translations");
			// One folder above the translations, where "../x" would lead if it were used as it
			// stands.
			Testing::WriteFile("Cache/x.mo", helloCatalogue("outside"));
			Testing::LogCapture capture;
			initialize({"/config", "first.config"});
			EXPECT_EQ(str(PreferencesCache::GetLanguage()), "");
			EXPECT_EQ(translationOf("Hello"), "Hello");
			// The warning comes only for a code that gets as far as being tried; a value that is
			// too long or cut to nothing is passed over silently.
			EXPECT_EQ(capture.contains(TraceLevel::Warning, "is refused"), c.warned);
		}, {"LANG=" + c.lang});
	}
}

TEST(PreferencesCacheCommandLineTest, ANormalStartKeepsTheStoredLanguage)
{
	ConfigFixture stored;
	stored.flags = 1ull << 17;
	// The length is given because the language field has six bytes: "it" and four zeros. Without
	// it the string would end after two.
	stored.language = std::string("it\0\0\0\0", 6);
	IsolatedUser user;
	const std::string path = user.dir.file("stored.config");
	ASSERT_TRUE(Testing::WriteFile(path, stored.file()));
	user.run([&]() {
		std::filesystem::create_directories("Cache/Translations");
		// The catalogue for the environment's language is there, so only the stored setting keeps
		// German from being chosen.
		Testing::WriteFile("Cache/Translations/de.mo", helloCatalogue("Hallo"));
		initialize({"/config", path});
		EXPECT_EQ(str(PreferencesCache::GetLanguage()), "it");
		EXPECT_EQ(translationOf("Hello"), "Hello") << "the stored language is loaded later, by the cache check";
	}, {"LANG=de_DE.UTF-8"});
}

TEST(PreferencesCacheCommandLineTest, TheLogFileSwitchWritesTheLogWhereAsked)
{
	IsolatedUser user;
	const std::string absolute = user.dir.file("elsewhere/run.log");
	std::filesystem::create_directories(user.dir.file("elsewhere"));
	// With no path, or nothing after the second colon, the log gets its default name in the
	// configuration folder. A relative path is taken from that folder and an absolute one as it
	// is. Only the default log keeps the previous run, packed beside it as .gz.
	const struct
	{
		std::string argument;
		std::string file;
		bool archived;
	} cases[] = {
		{"/log:file", user.configFolder() + "/Zelk2.log", true},
		{"/log:file:", user.configFolder() + "/Zelk2.log", true},
		{"/log:file:logs/run.log", user.configFolder() + "/logs/run.log", false},
		{"/log:file:" + absolute, absolute, false},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.argument);
		user.run([&]() {
			std::filesystem::remove_all(user.configFolder());
			std::filesystem::remove(absolute);
			// For logs/run.log the parent is a subfolder that the removal above has taken away;
			// the old log could not be written without it.
			std::filesystem::create_directories(std::filesystem::path(c.file).parent_path());
			ASSERT_TRUE(Testing::WriteFile(c.file, "the previous run\n"));

			initialize({c.argument});
			// The application would keep the file open after the call; it is let go before the
			// file is read and before the next case deletes it.
			Vorn::GetApplication().DetachLogFile();

			const std::string log = Testing::ReadFile(c.file);
			// The log must start with its header line, which together with the next check shows
			// that the old text was replaced and not appended to.
			EXPECT_EQ(log.rfind("#! /usr/bin/quorvik :", 0), 0u) << log;
			EXPECT_EQ(log.find("the previous run"), std::string::npos);
			EXPECT_EQ(Testing::PathExists(c.file + ".gz"), c.archived);
		});
	}

	// Without the switch there is no log file.
	user.run([&]() {
		// Removes the logs of the cases above, which would make the last check fail.
		std::filesystem::remove_all(user.configFolder());
		// Only the exact switch or one followed by a colon counts; a longer word that begins the
		// same way does not.
		initialize({"/log:files"});
		EXPECT_FALSE(Vorn::GetApplication().HasLogFile());
		EXPECT_FALSE(Testing::PathExists(user.configFolder() + "/Zelk2.log"));
	});
}
