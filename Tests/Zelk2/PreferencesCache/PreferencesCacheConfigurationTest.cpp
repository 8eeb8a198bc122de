// The configuration file: every revision through its gates and clamps, saving and reading back,
// bodies that end early, unusable files, and a save that cannot complete.

#include "Zelk2/PreferencesTestSupport.h"

#include <Zelk2/PreferencesCache/PreferencesCache.h>
#include <Zelk2/UI/ControlScheme.h>

#include <Shared/IO/MemoryStream.h>
#include <Vorn/AppConfiguration.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace PreferencesTesting;
using Haxel::TraceLevel;
using Testing::str;
using Zelk2::PlayerAction;
using Zelk2::PreferencesCache;
using Zelk2::UI::ControlScheme;

namespace
{
	/** Initialize() as the game runs it, with `arguments` on the command line. */
	void initialize(const std::vector<std::string>& arguments)
	{
		// Each call builds a fresh AppConfiguration, so arguments of an earlier start in the same
		// test do not carry over into the next one.
		Vorn::AppConfiguration config;
		setArguments(config, arguments);
		PreferencesCache::Initialize(config);
	}

	/** Initialize() reading the configuration at `path`. */
	void initializeFrom(const std::string& path)
	{
		initialize({"/config", path});
	}

	// Returns the raw Data of each target in stored order, so comparisons against it check order
	// as well as content. An empty result means the action has no binding.
	std::vector<std::uint32_t> codesOf(int player, PlayerAction action)
	{
		std::vector<std::uint32_t> codes;
		for (const auto& target : ControlScheme::GetMappings(player, action)) {
			codes.push_back(target.Data);
		}
		return codes;
	}

	/** Every list of the default bindings. */
	std::vector<std::vector<std::uint32_t>> defaultBindings()
	{
		// The reset acts on the shared control scheme, so a call after a load throws the loaded
		// bindings away. Call this before initializeFrom() and keep the result.
		ControlScheme::Reset();
		std::vector<std::vector<std::uint32_t>> all;
		for (int p = 0; p < ControlScheme::MaxSupportedPlayers; p++) {
			for (int a = 0; a < ControlScheme::PlayerActionsCount; a++) {
				all.push_back(codesOf(p, PlayerAction(a)));
			}
		}
		return all;
	}

	// Walks players and actions in the same order as defaultBindings() but without the reset, so
	// the two results can be compared with ==.
	std::vector<std::vector<std::uint32_t>> currentBindings()
	{
		std::vector<std::vector<std::uint32_t>> all;
		for (int p = 0; p < ControlScheme::MaxSupportedPlayers; p++) {
			for (int a = 0; a < ControlScheme::PlayerActionsCount; a++) {
				all.push_back(codesOf(p, PlayerAction(a)));
			}
		}
		return all;
	}

	// Copies the identity into a std::array, which has == and != and can be kept while the cache
	// is loaded again.
	std::array<std::uint8_t, 16> bytesOf(const Vorn::Uuid& id)
	{
		std::array<std::uint8_t, 16> bytes;
		std::memcpy(bytes.data(), id.Bytes, 16);
		return bytes;
	}

	// Compares the floats exactly. That works because the default layout consists of small whole
	// numbers, which a float holds without rounding.
	bool isDefaultTouchLayout()
	{
		const Zelk2::TouchButtonInfo expected[] = {{7, 36, 1, 0}, {138, 14, 1, 1}, {69, 43, 1, 1}, {0, 58, 1, 1}, {66, 115, 1, 1}, {7, 7, 1, 3}, {7, 7, 1, 2}};
		for (int i = 0; i < 7; i++) {
			const auto& b = PreferencesCache::TouchButtons[i];
			if (b.X != expected[i].X || b.Y != expected[i].Y || b.Scale != expected[i].Scale || b.Alignment != expected[i].Alignment) {
				return false;
			}
		}
		return true;
	}

	// The tests write their files through write() first and then load them inside user.run(),
	// where the static PreferencesCache is used.
	class ConfigurationFileTest : public ::testing::Test
	{
	protected:
		IsolatedUser user;

		std::string write(const std::string& name, const std::string& contents) const
		{
			const std::string path = user.dir.file(name);
			// EXPECT is needed here: the ASSERT macros return without a value and do not compile
			// in a function that returns a string.
			EXPECT_TRUE(Testing::WriteFile(path, contents));
			return path;
		}
	};
}

TEST_F(ConfigurationFileTest, EveryRevisionTakesTheSettingsItHoldsAndDefaultsTheRest)
{
	// The index in this list is the revision number, which is how the loop below finds its file.
	std::vector<std::string> paths;
	for (int version = 0; version <= 19; version++) {
		paths.push_back(write("v" + std::to_string(version) + ".config", nonDefaultFixture(std::uint8_t(version)).file()));
	}
	user.run([&]() {
		// Taken before the first load, because defaultBindings() resets the scheme and would wipe
		// bindings that a file has just set.
		const auto defaults = defaultBindings();
		for (int version = 0; version <= 19; version++) {
			SCOPED_TRACE("version " + std::to_string(version));
			const ConfigFixture f = nonDefaultFixture(std::uint8_t(version));
			initializeFrom(paths[std::size_t(version)]);
			// Picks the expected value: `first` is the earliest revision whose stored value is
			// used. since(15, 0, 2) expects 2 for revisions 0 to 14 and 0 from 15 on.
			auto since = [version](int first, auto stored, auto otherwise) { return version >= first ? stored : otherwise; };

			EXPECT_FALSE(PreferencesCache::FirstRun);
			// The bits every revision holds.
			EXPECT_TRUE(PreferencesCache::EnableFullscreen);
			EXPECT_EQ(PreferencesCache::ShowPerformanceMetrics, 2);
			EXPECT_TRUE(PreferencesCache::KeepAspectRatioForCinematics);
			EXPECT_FALSE(PreferencesCache::ShowPlayerTrails);
			EXPECT_TRUE(PreferencesCache::LowWaterQuality);
			EXPECT_TRUE(PreferencesCache::UnalignedViewport);
			EXPECT_TRUE(PreferencesCache::PreferVerticalSplitscreen);
			EXPECT_FALSE(PreferencesCache::PreferZoomOut);
			EXPECT_TRUE(PreferencesCache::EnableReforgedGameplay);
			EXPECT_FALSE(PreferencesCache::EnableLedgeClimbing);
			EXPECT_EQ(PreferencesCache::WeaponWheel, 2);
			EXPECT_FALSE(PreferencesCache::EnableRgbLights);
			EXPECT_FALSE(PreferencesCache::AllowLevelScripts);
			EXPECT_FALSE(PreferencesCache::EnableDiscordIntegration);
			EXPECT_TRUE(PreferencesCache::TutorialCompleted);
			EXPECT_EQ(str(PreferencesCache::GetLanguage()), "pt-br");
			EXPECT_TRUE(PreferencesCache::ResumeOnStart);
			EXPECT_TRUE(PreferencesCache::ToggleRunAction);
			EXPECT_FALSE(PreferencesCache::BackgroundDithering);
			EXPECT_TRUE(PreferencesCache::TouchJoystick);
			EXPECT_TRUE(PreferencesCache::ShowAllWeaponWheelSlots);
			// The bits of later revisions.
			EXPECT_EQ(PreferencesCache::EnableReforgedHUD, since(3, true, false));
			EXPECT_EQ(PreferencesCache::EnableReforgedMainMenu, since(3, true, false));
			EXPECT_EQ(PreferencesCache::AllowCheats, since(7, true, false));
			EXPECT_EQ(PreferencesCache::PlayStationExtendedSupport, since(7, true, false));
			// The fixture clears this bit, but a revision before 7 has to give true. Taking the
			// clear bit at its word would switch the setting off for old files.
			EXPECT_EQ(PreferencesCache::SwitchToNewWeapon, since(7, false, true));
			EXPECT_EQ(PreferencesCache::EnableContinuousJump, since(12, false, true));
			EXPECT_EQ(PreferencesCache::BlurEffects, since(13, false, true));
			EXPECT_EQ(PreferencesCache::ShowMinimap, since(15, false, true));
			// Bit 33 is clear and bit 8 set: older files take the camera from the gameplay choice.
			EXPECT_EQ(PreferencesCache::EnableReforgedCamera, since(17, false, true));

			EXPECT_EQ(PreferencesCache::RescaleMode, 0x83);
			// EXPECT_FLOAT_EQ allows for the rounding of the conversion; 0.2 has no exact float
			// value.
			EXPECT_FLOAT_EQ(PreferencesCache::MasterVolume, 1.0f);
			EXPECT_FLOAT_EQ(PreferencesCache::SfxVolume, 0.2f);
			EXPECT_FLOAT_EQ(PreferencesCache::MusicVolume, 0.0f);
			EXPECT_EQ(PreferencesCache::GamepadButtonLabels, since(5, 4, 0));
			EXPECT_EQ(PreferencesCache::GamepadRumble, since(6, 2, 1));
			EXPECT_EQ(PreferencesCache::OverwriteEpisodeEnd, since(7, 1, 0));

			// A made identity cannot be predicted, so for older revisions the test only checks
			// that it is not blank.
			const auto zero = std::array<std::uint8_t, 16>{};
			if (version >= 10) {
				EXPECT_EQ(bytesOf(PreferencesCache::UniquePlayerID), f.playerId);
				EXPECT_EQ(str(PreferencesCache::PlayerName), f.playerName);
			} else {
				EXPECT_NE(bytesOf(PreferencesCache::UniquePlayerID), zero) << "an identity is made for an old file";
				EXPECT_TRUE(PreferencesCache::PlayerName.empty());
			}
			if (version >= 11) {
				EXPECT_EQ(bytesOf(PreferencesCache::UniqueServerID), f.serverId);
			} else {
				EXPECT_NE(bytesOf(PreferencesCache::UniqueServerID), zero);
				// Two made identities must also differ from each other. In revision 10 the
				// player's comes from the file while the server's is still made.
				EXPECT_NE(bytesOf(PreferencesCache::UniqueServerID), bytesOf(PreferencesCache::UniquePlayerID));
			}
			EXPECT_EQ(PreferencesCache::LightingResolution, since(13, 50, 100));
			if (version >= 14) {
				for (int i = 0; i < 7; i++) {
					// Button 0 is expected at X -5 and Y 200, button 6 at X 55 and Y 206, so a
					// negative coordinate is covered too.
					EXPECT_EQ(PreferencesCache::TouchButtons[i].X, float(10 * i - 5));
					EXPECT_EQ(PreferencesCache::TouchButtons[i].Y, float(200 + i));
					// The scale is stored as one byte spread over 0.5 to 3.0. Button 2 stores 102,
					// giving 0.5 + 2.5 * 0.4 = 1.5; button 5 stores 255 and reaches 3.0; button 6
					// starts over at 0 and reads 0.5.
					EXPECT_FLOAT_EQ(PreferencesCache::TouchButtons[i].Scale, 0.5f + 2.5f * float(51 * (i % 6)) / 255.0f);
					EXPECT_EQ(PreferencesCache::TouchButtons[i].Alignment, i % 4);
				}
			} else {
				EXPECT_TRUE(isDefaultTouchLayout());
			}

			if (version >= 9) {
				EXPECT_EQ(codesOf(1, PlayerAction::Fire), (std::vector<std::uint32_t>{0x80010002u, 26u}));
				EXPECT_TRUE(codesOf(0, PlayerAction::Left).empty()) << "an empty list replaces the defaults";
				EXPECT_EQ(codesOf(0, PlayerAction::Menu), std::vector<std::uint32_t>{3u});
			} else {
				// Compares all lists of all players, so one stray binding taken from an old file
				// is enough to fail.
				EXPECT_EQ(currentBindings(), defaults) << "the bindings of older revisions are not applied";
			}

			const Zelk2::EpisodeEndState* end = PreferencesCache::GetEpisodeEnd("prince");
			// ASSERT leaves the lambda when the record is missing, before the lines below would
			// dereference a null pointer.
			ASSERT_NE(end, nullptr);
			EXPECT_EQ(end->Flags, 3);
			EXPECT_EQ(end->Lives, 7);
			const Zelk2::EpisodeContinuationState* continuation = PreferencesCache::GetEpisodeContinue("secretf");
			ASSERT_NE(continuation, nullptr);
			EXPECT_EQ(continuation->PlayerTypeAndDifficulty, 0x12);
			EXPECT_EQ(str(continuation->LevelName), "04_ghost");

			EXPECT_EQ(PreferencesCache::PlayerColors, since(15, 0x11223344u, 0u));
			EXPECT_EQ(PreferencesCache::ApplyCustomColors, since(15, 0, 2));
			EXPECT_EQ(PreferencesCache::RenderingResolution, since(16, 60, 100));
			EXPECT_EQ(PreferencesCache::ParticleQuality, since(16, 0, 2));
			EXPECT_EQ(PreferencesCache::OutputFrequency, since(16, 22050, 0));
			// From revision 19 on the four margins are 10, 20, 30 and 40. They all differ, so
			// swapped margins would show.
			for (int i = 0; i < 4; i++) {
				EXPECT_EQ(PreferencesCache::SafeAreaMargins[i], since(19, 10 * (i + 1), 0));
			}
		}
	});
}

TEST_F(ConfigurationFileTest, TheCameraFollowsTheGameplayUntilItHasItsOwnBit)
{
	// Each case sets a single bit, so the camera can only follow that one. Revision 16 obeys bit 8
	// and ignores bit 33; revision 17 does the reverse.
	const struct
	{
		std::uint8_t version;
		std::uint64_t flags;
		bool camera;
	} cases[] = {
		{16, 1ull << 8, true},
		{16, 1ull << 33, false},
		{17, 1ull << 8, false},
		{17, 1ull << 33, true},
	};
	std::vector<std::string> paths;
	for (const auto& c : cases) {
		ConfigFixture f;
		f.version = c.version;
		f.flags = c.flags;
		// The size of the list before the insertion numbers the file, which gives each case its
		// own name and keeps the index equal to that of `cases`.
		paths.push_back(write("camera" + std::to_string(paths.size()) + ".config", f.file()));
	}
	user.run([&]() {
		for (std::size_t i = 0; i < std::size(cases); i++) {
			SCOPED_TRACE(i);
			initializeFrom(paths[i]);
			EXPECT_EQ(PreferencesCache::EnableReforgedCamera, cases[i].camera);
		}
	});
}

TEST_F(ConfigurationFileTest, StoredValuesOutsideTheirRangeAreClamped)
{
	// Values out of range are handled in three ways. Resolutions and margins move to the nearest
	// bound (5 becomes 10, 500 becomes 300), a frequency outside 8000 to 48000 is dropped and
	// leaves 0, and a particle quality above 3 becomes 2. The values on the bounds are tested as
	// well, so an off-by-one in a comparison shows up.
	const struct
	{
		const char* name;
		// Plain function pointers suffice because the lambdas capture nothing. store() changes the
		// fixture before the file is written, and check() looks at the cache after the load.
		void (*store)(ConfigFixture&);
		bool (*check)();
	} cases[] = {
		{"lighting 5 reads 10", [](ConfigFixture& f) { f.lightingResolution = 5; }, []() { return PreferencesCache::LightingResolution == 10; }},
		{"lighting 200 reads 100", [](ConfigFixture& f) { f.lightingResolution = 200; }, []() { return PreferencesCache::LightingResolution == 100; }},
		{"rendering 0 reads 25", [](ConfigFixture& f) { f.renderingResolution = 0; }, []() { return PreferencesCache::RenderingResolution == 25; }},
		{"rendering 200 reads 100", [](ConfigFixture& f) { f.renderingResolution = 200; }, []() { return PreferencesCache::RenderingResolution == 100; }},
		{"frequency 7999 leaves 0", [](ConfigFixture& f) { f.outputFrequency = 7999; }, []() { return PreferencesCache::OutputFrequency == 0; }},
		{"frequency 48001 leaves 0", [](ConfigFixture& f) { f.outputFrequency = 48001; }, []() { return PreferencesCache::OutputFrequency == 0; }},
		{"frequency 8000 is taken", [](ConfigFixture& f) { f.outputFrequency = 8000; }, []() { return PreferencesCache::OutputFrequency == 8000; }},
		{"frequency 48000 is taken", [](ConfigFixture& f) { f.outputFrequency = 48000; }, []() { return PreferencesCache::OutputFrequency == 48000; }},
		{"particles 3 stay 3", [](ConfigFixture& f) { f.particleQuality = 3; }, []() { return PreferencesCache::ParticleQuality == 3; }},
		{"particles 4 become 2", [](ConfigFixture& f) { f.particleQuality = 4; }, []() { return PreferencesCache::ParticleQuality == 2; }},
		{"particles 9 become 2", [](ConfigFixture& f) { f.particleQuality = 9; }, []() { return PreferencesCache::ParticleQuality == 2; }},
		{"margin 500 reads 300", [](ConfigFixture& f) { f.safeAreaMargins = {500, 300, 301, 0}; },
			[]() { return PreferencesCache::SafeAreaMargins[0] == 300 && PreferencesCache::SafeAreaMargins[1] == 300 && PreferencesCache::SafeAreaMargins[2] == 300; }},
		{"version 18 has no margins", [](ConfigFixture& f) { f.version = 18; f.safeAreaMargins = {500, 300, 301, 7}; },
			[]() { return PreferencesCache::SafeAreaMargins[0] == 0 && PreferencesCache::SafeAreaMargins[3] == 0; }},
		{"touch scale byte 255 reads 3.0", [](ConfigFixture& f) { f.touchButtons[1].scale = 255; }, []() { return PreferencesCache::TouchButtons[1].Scale == 3.0f; }},
	};
	std::vector<std::string> paths;
	for (const auto& c : cases) {
		// Starting from a new fixture for each case means that only the fields set by store()
		// differ from the fixture's own defaults.
		ConfigFixture f;
		c.store(f);
		paths.push_back(write("clamp" + std::to_string(paths.size()) + ".config", f.file()));
	}
	user.run([&]() {
		for (std::size_t i = 0; i < std::size(cases); i++) {
			SCOPED_TRACE(cases[i].name);
			initializeFrom(paths[i]);
			EXPECT_TRUE(cases[i].check());
		}
	});
}

TEST_F(ConfigurationFileTest, BindingsApplyOnlyToKnownPlayersAndActionsAndTheMenuKeyStays)
{
	ConfigFixture f;
	// The file declares a table one player and one action larger than the game knows, which are 4
	// players and 21 actions. The reader has to step over the surplus lists and still place the
	// others correctly.
	f.bindingPlayers = 5;
	f.bindingActions = 22;
	f.bindings[{0, 0}] = {4u};
	// The last known player and action. Surplus lists lie before this one whether the table runs
	// by player or by action, so a reader that fails to skip them would put this code elsewhere.
	f.bindings[{3, 20}] = {0x80030001u};
	f.bindings[{4, 0}] = {99u};	  // a fifth player
	f.bindings[{0, 21}] = {98u};  // a 22nd action
	const std::string path = write("bindings.config", f.file());
	user.run([&]() {
		initializeFrom(path);
		EXPECT_EQ(codesOf(0, PlayerAction::Left), std::vector<std::uint32_t>{4u});
		EXPECT_EQ(codesOf(3, PlayerAction::SwitchToWeapon10), std::vector<std::uint32_t>{0x80030001u});
		// The fixture sets no code for Right, so the file holds an empty list for it, and that
		// replaces the default.
		EXPECT_TRUE(codesOf(0, PlayerAction::Right).empty());
		// The file left the first player's Menu empty: the menu key comes back.
		EXPECT_EQ(codesOf(0, PlayerAction::Menu), std::vector<std::uint32_t>{3u});
		// Only the first player gets the menu key back; an empty Menu list of another player stays
		// empty.
		EXPECT_TRUE(codesOf(1, PlayerAction::Menu).empty());
	});
}

TEST_F(ConfigurationFileTest, EpisodeRecordsOfAnotherSizeCountAsCompletedOrAreDroppedAndTheFirstOfANameStays)
{
	// Full records are 64 bytes, as in the second fixture; these are 32. The 0x7f filler makes it
	// visible if any of the stored bytes were copied into a state.
	ConfigFixture f;
	f.episodeEndRecordSize = 32;
	f.episodeEnd.push_back({"prince", "", std::string(32, '\x7f')});
	f.episodeEnd.push_back({"rescue", "", std::string(32, '\x7f')});
	f.episodeContinueRecordSize = 32;
	f.episodeContinue.push_back({"prince", "02_level", std::string(32, '\x7f')});
	ConfigFixture duplicates;
	std::string first(64, '\0');
	first[0] = 1;
	// Byte 2 of the record is read as Lives, which is how the entries below are told apart.
	first[2] = 5;
	std::string second(64, '\0');
	second[0] = 3;
	second[2] = 9;
	duplicates.episodeEnd.push_back({"prince", "", first});
	duplicates.episodeEnd.push_back({"prince", "", second});
	// `second` can be changed and used again because push_back stored a copy: the second
	// \"prince\" keeps 9, \"Alpha\" gets 6 and \"alpha\" gets 8.
	second[2] = 6;
	duplicates.episodeEnd.push_back({"Alpha", "", second});
	second[2] = 8;
	duplicates.episodeEnd.push_back({"alpha", "", second});
	const std::string path = write("episodes.config", f.file());
	const std::string duplicatesPath = write("duplicates.config", duplicates.file());
	user.run([&]() {
		initializeFrom(path);
		for (const char* name : {"prince", "rescue"}) {
			const Zelk2::EpisodeEndState* end = PreferencesCache::GetEpisodeEnd(name);
			ASSERT_NE(end, nullptr) << name;
			Zelk2::EpisodeEndState completed{};
			completed.Flags = 1;
			// Compares the whole structure, so no filler byte may have ended up in any field: a
			// completed episode has Flags 1 and zero everywhere else.
			EXPECT_EQ(std::memcmp(end, &completed, sizeof(completed)), 0) << name;
		}
		// A continuation of another size has no such fallback. It is dropped, and the lookup
		// returns null.
		EXPECT_EQ(PreferencesCache::GetEpisodeContinue("prince"), nullptr);

		// This load also shows that records do not pile up: \"prince\" now comes from the second
		// file, not from the first.
		initializeFrom(duplicatesPath);
		const Zelk2::EpisodeEndState* end = PreferencesCache::GetEpisodeEnd("prince");
		ASSERT_NE(end, nullptr);
		EXPECT_EQ(end->Lives, 5) << "the first entry of a name stays";
		// With both spellings stored, each is found under its own.
		EXPECT_EQ(PreferencesCache::GetEpisodeEnd("Alpha")->Lives, 6);
		EXPECT_EQ(PreferencesCache::GetEpisodeEnd("alpha")->Lives, 8);
		// Neither stored spelling matches exactly, so the lookup ignores case and may return
		// either record. The test accepts both and does not fix an order.
		EXPECT_EQ(PreferencesCache::GetEpisodeEnd("ALPHA")->Lives == 6 || PreferencesCache::GetEpisodeEnd("ALPHA")->Lives == 8, true);
	});
}

TEST_F(ConfigurationFileTest, SaveWritesTheNewestRevisionThatReadsBackIdentically)
{
	const ConfigFixture f = nonDefaultFixture(19);
	const std::string path = write("identity.config", f.file());
	user.run([&]() {
		initializeFrom(path);
		// The identities are kept before the save, so that the reload below is compared with what
		// was in memory.
		const auto playerId = bytesOf(PreferencesCache::UniquePlayerID);
		const auto serverId = bytesOf(PreferencesCache::UniqueServerID);
		PreferencesCache::Save();

		const std::string saved = Testing::ReadFile(path);
		// Guards the substr(10) below, which throws when the string is shorter than its offset.
		ASSERT_GT(saved.size(), 10u);
		EXPECT_EQ(saved.substr(0, 10), ConfigFixture{}.header()) << "magic, type 4 and version 19";
		// Compares the unpacked bodies, not the compressed bytes: Deflate can encode the same data
		// in different ways, and only the content matters.
		EXPECT_EQ(rawInflate(saved.substr(10)), f.body()) << "every field, the kept reserved ones included";

		initializeFrom(path);
		EXPECT_EQ(bytesOf(PreferencesCache::UniquePlayerID), playerId);
		EXPECT_EQ(bytesOf(PreferencesCache::UniqueServerID), serverId);
	});
}

TEST_F(ConfigurationFileTest, TheSavedFileIsTheOwnersOnlyAndNoTemporaryFileStays)
{
	// Neither folder exists yet, so the save has to create both levels before it can write.
	const std::string folder = user.dir.file("nested/deeper");
	const std::string path = folder + "/my.cfg";
	user.run([&]() {
		::umask(0);
		// Loading a missing file marks a first run but writes nothing; the file appears only with
		// Save(), which also clears FirstRun.
		initializeFrom(path);
		EXPECT_TRUE(PreferencesCache::FirstRun);
		EXPECT_FALSE(Testing::PathExists(path));
		PreferencesCache::Save();
		EXPECT_FALSE(PreferencesCache::FirstRun);

		struct stat info;
		ASSERT_EQ(::stat(path.c_str(), &info), 0);
		// The umask was cleared above, so nothing outside the save narrows the permissions. The
		// 0600 has to come from the save itself.
		EXPECT_EQ(info.st_mode & 0777, 0600u);

		// An existing file readable by others becomes private with the next save.
		::chmod(path.c_str(), 0644);
		PreferencesCache::Save();
		ASSERT_EQ(::stat(path.c_str(), &info), 0);
		EXPECT_EQ(info.st_mode & 0777, 0600u);

		std::vector<std::string> names;
		for (const auto& entry : std::filesystem::directory_iterator(folder)) {
			names.push_back(entry.path().filename().string());
		}
		// Listing the folder catches any leftover, whatever its name. It also shows that a second
		// save makes no \".bak\" of the file the first one wrote.
		EXPECT_EQ(names, std::vector<std::string>{"my.cfg"});
	});
}

TEST_F(ConfigurationFileTest, SavingRightAfterAFirstStartKeepsTheIdentityAndTheLanguage)
{
	user.run([&]() {
		// Without \"/config\" the cache picks its own path; the second start below checks that it
		// is the user's configuration file.
		initialize({});
		ASSERT_TRUE(PreferencesCache::FirstRun);
		const auto playerId = bytesOf(PreferencesCache::UniquePlayerID);
		const auto serverId = bytesOf(PreferencesCache::UniqueServerID);
		EXPECT_NE(playerId, (std::array<std::uint8_t, 16>{}));
		// In the standard byte order the version is the upper half of byte 6. It is looked for in
		// byte 1 here, which is where that byte lands when the first eight are stored in reverse
		// (7 - 6 = 1).
		EXPECT_EQ((playerId[1] & 0xF0), 0x70) << "a version-7 UUID";
		EXPECT_NE(playerId, serverId);
		// Copies all six bytes of the field, zeros included, so nothing of a longer code can
		// remain behind \"de\".
		std::memcpy(PreferencesCache::Language, "de\0\0\0\0", 6);
		PreferencesCache::Save();

		initialize({});
		EXPECT_FALSE(PreferencesCache::FirstRun);
		EXPECT_EQ(str(PreferencesCache::ConfigPath), user.configFile());
		EXPECT_EQ(bytesOf(PreferencesCache::UniquePlayerID), playerId);
		EXPECT_EQ(bytesOf(PreferencesCache::UniqueServerID), serverId);
		EXPECT_EQ(str(PreferencesCache::GetLanguage()), "de");
	});
}

// The cuts fall on field boundaries and in the middle of fields, because a half-read field must be
// replaced by its default and not be kept in part.
TEST_F(ConfigurationFileTest, ABodyThatEndsEarlyKeepsWhatWasReadAndDefaultsTheRest)
{
	const ConfigFixture f = nonDefaultFixture(19);
	const std::string body = f.body();
	// Offsets in the body: flag word 0-7, language 8-13, float 14-17, rescale 18, volumes 19-21,
	// labels 22, rumble 23, overwrite 24, player id 25-40, name length 41 and 7 bytes of name,
	// server id 49-64, lighting 65, touch buttons 66-107, bindings 108-205, episode maps 206-365,
	// colours 366-370, resolution, particles and frequency 371-374, margins 375-382.
	ASSERT_EQ(body.size(), 383u);
	// One past the last byte of the bindings (205), so a body cut here holds all bindings and
	// nothing of the episode maps.
	const std::size_t bindingsEnd = 206;
	const struct
	{
		// The number of body bytes kept. 33 leaves 8 of the player id's 16 bytes, and 58 leaves 9
		// of the server id's. 41 and 65 end right after an id. 80 holds two whole touch buttons of
		// 6 bytes each plus 2 bytes of the third (80 - 66 = 14).
		std::size_t cut;
		bool playerId;
		bool serverId;
		bool touch;
		bool episodes;
		// How many whole margins remain. The last cut is at 383 - 4 = 379, four bytes after the
		// margins begin at 375, and each margin takes two bytes.
		int margins;
	} cases[] = {
		{8, false, false, false, false, 0},
		{33, false, false, false, false, 0},
		{41, true, false, false, false, 0},
		{58, true, false, false, false, 0},
		{65, true, true, false, false, 0},
		{80, true, true, false, false, 0},
		{bindingsEnd, true, true, true, false, 0},
		{body.size() - 4, true, true, true, true, 2},
	};
	std::vector<std::string> paths;
	for (const auto& c : cases) {
		// A complete compressed stream of fewer fields, and a file cut in the middle of its compressed bytes.
		paths.push_back(write("short" + std::to_string(paths.size()) + ".config", f.file(c.cut)));
	}
	const std::string whole = f.file();
	// This entry comes after those of `cases`, so the loop does not reach it; it is loaded through
	// paths.back() further down.
	paths.push_back(write("cut.config", whole.substr(0, whole.size() / 2)));

	user.run([&]() {
		const auto zero = std::array<std::uint8_t, 16>{};
		for (std::size_t i = 0; i < std::size(cases); i++) {
			const auto& c = cases[i];
			SCOPED_TRACE("cut at " + std::to_string(c.cut));
			Testing::LogCapture capture;
			initializeFrom(paths[i]);
			EXPECT_TRUE(capture.contains(TraceLevel::Warning, "ends early"));
			EXPECT_FALSE(PreferencesCache::FirstRun);
			EXPECT_TRUE(PreferencesCache::EnableFullscreen) << "the flag word was read";
			// The language occupies bytes 8 to 13, so at least 14 bytes are needed. With a shorter
			// body it stays empty.
			EXPECT_EQ(str(PreferencesCache::GetLanguage()), c.cut > 13 ? "pt-br" : "");
			// The master volume is byte 19, so it is read only from a body of 20 bytes or more.
			// The cuts at 8 and 33 lie on either side of that.
			EXPECT_FLOAT_EQ(PreferencesCache::MasterVolume, c.cut > 19 ? 1.0f : 0.7f) << "a default, not zero";
			if (c.playerId) {
				EXPECT_EQ(bytesOf(PreferencesCache::UniquePlayerID), f.playerId);
			} else {
				EXPECT_NE(bytesOf(PreferencesCache::UniquePlayerID), zero);
				// The new identity must not be the stored one either; with 33 bytes half of the
				// stored identity was there to be read.
				EXPECT_NE(bytesOf(PreferencesCache::UniquePlayerID), f.playerId);
			}
			// The length byte at 41 and the seven characters after it end at byte 48, so the name
			// is complete from 49 bytes on.
			EXPECT_EQ(str(PreferencesCache::PlayerName), c.cut >= 49 ? f.playerName : "");
			if (c.serverId) {
				EXPECT_EQ(bytesOf(PreferencesCache::UniqueServerID), f.serverId);
			} else {
				EXPECT_NE(bytesOf(PreferencesCache::UniqueServerID), zero);
			}
			// Lighting is the single byte at 65: a body of exactly 65 bytes ends just before it
			// and gives the default of 100.
			EXPECT_EQ(PreferencesCache::LightingResolution, c.cut > 65 ? 50 : 100);
			if (c.touch) {
				EXPECT_EQ(PreferencesCache::TouchButtons[6].Y, 206.0f);
			} else {
				EXPECT_EQ(PreferencesCache::TouchButtons[6].Y, 7.0f);
				// The first button takes bytes 66 to 71, so it is whole from 72 bytes on. With 80
				// bytes it is kept although the last button falls back to its default.
				EXPECT_EQ(PreferencesCache::TouchButtons[0].Y, c.cut >= 72 ? 200.0f : 36.0f) << "whole buttons before the end are kept";
			}
			EXPECT_EQ(PreferencesCache::GetEpisodeEnd("prince") != nullptr, c.episodes);
			EXPECT_EQ(PreferencesCache::RenderingResolution, c.episodes ? 60 : 100);
			EXPECT_EQ(PreferencesCache::SafeAreaMargins[0], c.margins >= 1 ? 10 : 0);
			EXPECT_EQ(PreferencesCache::SafeAreaMargins[1], c.margins >= 2 ? 20 : 0);
			// Zero in all cases: even the longest body ends before the third margin, which begins
			// at byte 379.
			EXPECT_EQ(PreferencesCache::SafeAreaMargins[2], 0);
		}

		SCOPED_TRACE("compressed bytes cut");
		Testing::LogCapture capture;
		initializeFrom(paths.back());
		EXPECT_TRUE(capture.contains(TraceLevel::Warning, "ends early"));
		EXPECT_TRUE(PreferencesCache::EnableFullscreen);
		// The resolution lies near the end of the body, at byte 371, so the default shows that the
		// unpacked data stopped before it.
		EXPECT_EQ(PreferencesCache::RenderingResolution, 100);

		// The next save writes the whole file again.
		PreferencesCache::Save();
		capture.clear();
		initializeFrom(paths.back());
		EXPECT_FALSE(capture.contains("ends early"));
		// The value read from the damaged file went through the save, so what could be recovered
		// is not lost.
		EXPECT_TRUE(PreferencesCache::EnableFullscreen);
	});
}

TEST_F(ConfigurationFileTest, FilesThatAreNoConfigurationStartAfreshSilently)
{
	const std::string valid = ConfigFixture{}.file();
	std::string wrongType = valid;
	// Byte 8 of the header is the file type and byte 9 the revision. 5 is not the type of a
	// configuration, and 20 is one more than the newest revision that is read.
	wrongType[8] = 5;
	std::string newer = valid;
	newer[9] = 20;
	std::string wrongMagic = valid;
	wrongMagic[0] = 'X';
	const std::vector<std::pair<const char*, std::string>> files = {
		{"empty", ""},
		{"header only", valid.substr(0, 18)},
		{"wrong magic", wrongMagic},
		{"wrong type", wrongType},
		{"version 20", newer},
	};
	std::vector<std::string> paths;
	for (const auto& [name, contents] : files) {
		paths.push_back(write("foreign" + std::to_string(paths.size()) + ".config", contents));
	}
	user.run([&]() {
		for (std::size_t i = 0; i < files.size(); i++) {
			SCOPED_TRACE(files[i].first);
			Testing::LogCapture capture;
			capture.clear();
			initializeFrom(paths[i]);
			EXPECT_TRUE(PreferencesCache::FirstRun);
			// The load itself stays silent even for these files. The warning comes with the first
			// save, which is when the old file is moved out of the way.
			EXPECT_EQ(capture.count(TraceLevel::Warning), 0u);
			EXPECT_EQ(capture.count(TraceLevel::Error), 0u);
		}
	});
}

TEST_F(ConfigurationFileTest, AFileThatCannotBeReadIsKeptBesideTheNewOneByTheFirstSave)
{
	const std::string valid = nonDefaultFixture(19).file();
	std::string newer = valid;
	newer[9] = 20;
	std::string wrongMagic = valid;
	wrongMagic[0] = 'X';
	const struct
	{
		// `contents` is compared byte for byte with the kept copy, and `warning` is the middle
		// part of the message that Save() logs.
		const char* name;
		std::string contents;
		std::string warning;
	} cases[] = {
		{"empty", "", "cannot be read"},
		{"wrong magic", wrongMagic, "cannot be read"},
		{"a newer revision", newer, "is of revision 20, written by a newer version"},
		{"a body that ends early", nonDefaultFixture(19).file(100), "ends early"},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		// The cases share one file name, which is why the kept copies are removed at the end of
		// each round.
		const std::string path = write("kept.config", c.contents);
		user.run([&]() {
			initializeFrom(path);
			// The capture starts after the load, so the warning it finds was logged by Save().
			Testing::LogCapture capture;
			PreferencesCache::Save();
			// The kept copy has to be exact, so that a newer version could still read its own file
			// from it.
			EXPECT_EQ(Testing::ReadFile(path + ".bak"), c.contents);
			EXPECT_TRUE(capture.contains(TraceLevel::Warning, "Configuration \"" + path + "\" " + c.warning + "; it is kept as \"" + path +
				".bak\" and a new one is saved"));
			const std::string saved = Testing::ReadFile(path);
			EXPECT_EQ(saved.substr(0, 10), ConfigFixture{}.header());

			// Kept once: the next save replaces the file it wrote itself.
			PreferencesCache::Save();
			EXPECT_FALSE(Testing::PathExists(path + ".bak.2"));
			EXPECT_EQ(Testing::ReadFile(path + ".bak"), c.contents);

			// A file that is not read again is kept beside the earlier one, never over it.
			ASSERT_TRUE(Testing::WriteFile(path, "not a configuration either"));
			initializeFrom(path);
			PreferencesCache::Save();
			EXPECT_EQ(Testing::ReadFile(path + ".bak"), c.contents);
			EXPECT_EQ(Testing::ReadFile(path + ".bak.2"), "not a configuration either");
		});
		// Without this the next case would find the \".bak\" of this one, and its own file would
		// have to go under another name.
		std::filesystem::remove(path + ".bak");
		std::filesystem::remove(path + ".bak.2");
	}

	// A file that was read whole, no file at all, and "/reset-config" keep nothing.
	const std::string path = write("read.config", valid);
	const std::string missing = user.dir.file("missing.config");
	user.run([&]() {
		for (const std::vector<std::string>& arguments :
			{std::vector<std::string>{"/config", path}, std::vector<std::string>{"/config", missing}, std::vector<std::string>{"/config", path, "/reset-config"}}) {
			initialize(arguments);
			PreferencesCache::Save();
			EXPECT_FALSE(Testing::PathExists(path + ".bak"));
			EXPECT_FALSE(Testing::PathExists(missing + ".bak"));
		}
	});
}

TEST_F(ConfigurationFileTest, TemporaryFilesOfInterruptedSavesAreRemovedByTheNextSave)
{
	const std::string path = write("temp.config", nonDefaultFixture(19).file());
	// No process can have the number 2^31 - 2 (Linux counts to 2^22), the parent runs the test.
	const std::string ended = path + ".2147483646.tmp";
	// Built outside user.run() from the number of a process that is still alive during the save,
	// so the file could belong to a save in progress and has to stay.
	const std::string running = path + "." + std::to_string(::getpid()) + ".tmp";
	// Has the same beginning and end but no process number in between, so the cleanup must not
	// take it for one of its own files.
	const std::string notOurs = path + ".notes.tmp";
	for (const std::string& name : {ended, running, notOurs}) {
		ASSERT_TRUE(Testing::WriteFile(name, "partial"));
	}
	user.run([&]() {
		initializeFrom(path);
		Testing::LogCapture capture;
		PreferencesCache::Save();
		EXPECT_FALSE(Testing::PathExists(ended));
		EXPECT_TRUE(capture.contains(TraceLevel::Info, "Removing \"" + ended + "\", left by a save that did not complete"));
		// The content is checked, not just the existence, so an overwritten file would fail as
		// well.
		EXPECT_EQ(Testing::ReadFile(running), "partial");
		EXPECT_EQ(Testing::ReadFile(notOurs), "partial");
	});
}

TEST_F(ConfigurationFileTest, AStoredLanguageThatLeavesTheTranslationFoldersIsRefused)
{
	// An absolute path, a step up, a step up after a folder name, and a backslash. Each is padded
	// with zeros to the six bytes the field holds.
	const char* const codes[] = {"/etc\0\0", "..\0\0\0\0", "a/..\0\0", "\\x\0\0\0\0"};
	std::vector<std::string> paths;
	for (const char* code : codes) {
		ConfigFixture f;
		f.flags = 1ull << 17;
		// The length has to be given: built from the pointer alone, the string would end at the
		// first zero and be shorter than the field.
		f.language = std::string(code, 6);
		paths.push_back(write("language" + std::to_string(paths.size()) + ".config", f.file()));
	}
	user.run([&]() {
		for (std::size_t i = 0; i < paths.size(); i++) {
			SCOPED_TRACE(codes[i]);
			Testing::LogCapture capture;
			initializeFrom(paths[i]);
			// A refused code leaves the language empty and does not fall back to a shortened form
			// of it.
			EXPECT_EQ(str(PreferencesCache::GetLanguage()), "");
			EXPECT_TRUE(capture.contains(TraceLevel::Warning, "is refused"));
		}
	});
}

TEST_F(ConfigurationFileTest, NamesWithOneByteLengthsAreCutAtACharacterBoundary)
{
	// A one-byte length reaches 255. Cutting there would keep the first half of the two-byte
	// character at 254 and 255, so the name has to shrink to 254 bytes.
	const std::string longName = std::string(254, 'a') + "\xc3\xa9" + "x";  // 257 bytes, a two-byte character at 254
	// Exactly the largest length that fits, so this name must survive uncut.
	const std::string exact = std::string(255, 'b');
	const std::string path = user.dir.file("names.config");
	user.run([&]() {
		initializeFrom(path);
		// The second argument makes the record when there is none. The path names no file, so the
		// cache starts without this record.
		PreferencesCache::GetEpisodeEnd(Testing::view(longName), true)->Lives = 4;
		PreferencesCache::GetEpisodeEnd(Testing::view(exact), true)->Lives = 5;
		Zelk2::EpisodeContinuationState* continuation = PreferencesCache::GetEpisodeContinue("long level", true);
		// 253 + 3 = 256 bytes, one too many. Cutting at 255 would leave two bytes of the
		// three-byte character, so 253 remain.
		continuation->LevelName = Haxel::Containers::String(Testing::view(std::string(253, 'c') + "\xe2\x82\xac"));  // 256 bytes
		PreferencesCache::Save();

		initializeFrom(path);
		// The record is stored under the shortened name, so after the reload it is looked up by
		// the 254 letters alone.
		const Zelk2::EpisodeEndState* cut = PreferencesCache::GetEpisodeEnd(Testing::view(std::string(254, 'a')));
		ASSERT_NE(cut, nullptr) << "cut before the character that does not fit";
		EXPECT_EQ(cut->Lives, 4);
		const Zelk2::EpisodeEndState* whole = PreferencesCache::GetEpisodeEnd(Testing::view(exact));
		ASSERT_NE(whole, nullptr);
		EXPECT_EQ(whole->Lives, 5);
		continuation = PreferencesCache::GetEpisodeContinue("long level");
		ASSERT_NE(continuation, nullptr);
		EXPECT_EQ(str(continuation->LevelName), std::string(253, 'c'));
	});
}

TEST_F(ConfigurationFileTest, ASaveThatCannotCompleteKeepsThePreviousFile)
{
	const std::string path = write("kept.config", nonDefaultFixture(19).file());
	const std::string previous = Testing::ReadFile(path);
	const std::string folderPath = user.dir.file("folder.config");
	user.run([&]() {
		initializeFrom(path);
		// Changes a setting, so that a save which did get through would produce a file different
		// from `previous`.
		PreferencesCache::MasterVolume = 0.1f;
		// Something stands where the new file would be written.
		const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
		// A folder cannot be opened for writing, so the save fails at its first step, before the
		// real file is touched.
		ASSERT_EQ(::mkdir(temporary.c_str(), 0700), 0);
		Testing::LogCapture capture;
		PreferencesCache::Save();
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Failed to open file"));
		EXPECT_EQ(Testing::ReadFile(path), previous);
		::rmdir(temporary.c_str());

		// The configuration's place is taken by a folder: the new file cannot replace it.
		ASSERT_EQ(::mkdir(folderPath.c_str(), 0700), 0);
		// Points the next save at the folder without a load. The temporary file is named after
		// this path, so it can be written, and only the final replacement fails.
		PreferencesCache::ConfigPath = Haxel::Containers::String(Testing::view(folderPath));
		capture.clear();
		PreferencesCache::Save();
		EXPECT_TRUE(capture.contains(TraceLevel::Error, "Cannot replace the configuration"));
		EXPECT_FALSE(Testing::PathExists(temporary));
		// This save got as far as writing its temporary file, so it has to remove it again when
		// the replacement fails.
		EXPECT_FALSE(Testing::PathExists(folderPath + "." + std::to_string(::getpid()) + ".tmp"));
	});
}

TEST_F(ConfigurationFileTest, TheFixturesReadWithoutHarmAndSeedTheFuzzTarget)
{
	// Every revision, bodies cut at several places, records of another size and bindings beyond the
	// known players and actions. With ZELK2_FUZZ_SEEDS_DIR set they are written there as the seeds of
	// the configuration reader's fuzz target.
	std::vector<std::pair<std::string, std::string>> seeds;
	for (int version = 0; version <= 19; version++) {
		seeds.emplace_back("v" + std::to_string(version), nonDefaultFixture(std::uint8_t(version)).file());
	}
	const ConfigFixture full = nonDefaultFixture(19);
	// These end after the flag word, after the player id, among the touch buttons, in the episode
	// maps and halfway through the third margin.
	for (std::size_t cut : {8u, 41u, 100u, 250u, 380u}) {
		seeds.emplace_back("cut" + std::to_string(cut), full.file(cut));
	}
	const std::string whole = full.file();
	seeds.emplace_back("compressed-cut", whole.substr(0, whole.size() / 2));
	ConfigFixture odd = nonDefaultFixture(19);
	// Combines the unusual cases in one file: surplus players and actions, short records under a
	// repeated name, records of size zero, and a player name longer than one byte can count.
	odd.bindingPlayers = 5;
	odd.bindingActions = 22;
	odd.episodeEndRecordSize = 32;
	odd.episodeEnd = {{"a", "", std::string(32, '\x01')}, {"a", "", std::string(32, '\x02')}};
	odd.episodeContinueRecordSize = 0;
	odd.episodeContinue = {{"b", "level", ""}};
	odd.playerName = std::string(300, 'n');
	seeds.emplace_back("odd", odd.file());

	// Without the variable nothing is written and only the reading below is tested. The seeds are
	// written outside user.run(), directly into the folder the caller named.
	if (const char* folder = std::getenv("ZELK2_FUZZ_SEEDS_DIR")) {
		const std::string target = std::string(folder) + "/ConfigurationFileFuzzer";
		std::filesystem::create_directories(target);
		for (const auto& [name, contents] : seeds) {
			ASSERT_TRUE(Testing::WriteFile(target + "/" + name + ".config", contents));
		}
	}

	user.run([&]() {
		for (const auto& [name, contents] : seeds) {
			SCOPED_TRACE(name);
			// The stream is built over the buffer of `contents`, which stays alive and unchanged
			// for as long as the stream is used.
			Haxel::IO::MemoryStream stream(contents.data(), std::int64_t(contents.size()));
			// Reads straight from memory, without a path or Initialize(). True is expected for the
			// shortened bodies too: ending early still counts as read.
			EXPECT_TRUE(PreferencesCache::ReadConfiguration(stream, Testing::view(name)));
		}
	});
}
