// The server configuration file: defaults, keys and their ranges, keywords, address overrides,
// id lists, the playlist, includes, files that cannot be read, the text of player ids and a
// client's redirect of content paths to what its server streamed.

#include "../ContentTestSupport.h"
#include "../PreferencesTestSupport.h"
#include "Fixtures/ServerConfigurationWriter.h"

#include <Zelk2/Multiplayer/NetworkManager.h>
#include <Zelk2/PreferencesCache/PreferencesCache.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

using Haxel::Containers::StringView;
using Testing::str;
using Zelk2::Multiplayer::MpGameMode;
using Zelk2::Multiplayer::NetworkManager;
using Zelk2::Multiplayer::ServerConfiguration;

namespace
{
	// Pins the two preferences that the expected values rest on, so that results do not depend on
	// what earlier tests left in them. Each test gets its own preferences folder, where `load`
	// writes its files.
	class NetworkManagerConfigurationTest : public ::testing::Test
	{
	protected:
		void SetUp() override
		{
			// The preferences are static and outlive the test, so TearDown has to put the old
			// values back.
			_savedName = Zelk2::PreferencesCache::PlayerName;
			_savedReforged = Zelk2::PreferencesCache::EnableReforgedGameplay;
			Zelk2::PreferencesCache::PlayerName = "Tester";
			Zelk2::PreferencesCache::EnableReforgedGameplay = true;
		}

		void TearDown() override
		{
			Zelk2::PreferencesCache::PlayerName = _savedName;
			Zelk2::PreferencesCache::EnableReforgedGameplay = _savedReforged;
		}

		/** Writes `json` as `name` in the preferences folder and loads it. */
		ServerConfiguration load(const std::string& json, const std::string& name = "server.json")
		{
			// EXPECT and not ASSERT, because an ASSERT can only be used in a function that returns
			// void. The loader gets the bare name and finds the file in the preferences folder by
			// itself.
			EXPECT_TRUE(MultiplayerTesting::writeServerConfiguration(_preferences.file(name), json));
			return NetworkManager::LoadServerConfigurationFromFile(Testing::view(name));
		}

		PreferencesTesting::PreferencesFolder _preferences;
		Haxel::Containers::String _savedName;
		bool _savedReforged = true;
	};
}

TEST_F(NetworkManagerConfigurationTest, AnEmptyObjectGivesTheDefaultsWithTheirPlaceholdersFilled)
{
	const ServerConfiguration c = load("{}");
	EXPECT_EQ(str(c.ServerName), "Tester's Server");
	// The welcome text contains the finished server name, so the name's own placeholder has to be
	// filled first.
	EXPECT_EQ(str(c.WelcomeMessage), "Welcome to the Tester's Server!");
	EXPECT_EQ(c.ServerPort, 7438);
	EXPECT_EQ(c.MaxPlayerCount, 128u);
	EXPECT_EQ(c.MinPlayerCount, 1u);
	EXPECT_EQ(c.GameMode, MpGameMode::Cooperation);
	EXPECT_EQ(c.ReconnectWindowSecs, 300);
	EXPECT_EQ(c.IdleKickTimeSecs, -1);
	EXPECT_EQ(c.PreGameSecs, 30);
	EXPECT_EQ(c.TotalLaps, 3);
	EXPECT_EQ(c.TeamCount, 2);
	EXPECT_EQ(c.PlaylistIndex, -1);
	// The same 223 that the keyword "Default" gives in a WebhookEvents list.
	EXPECT_EQ(c.WebhookEvents, 223u);
	EXPECT_EQ(c.AllowedPlayerTypes, 7);
	EXPECT_TRUE(c.AllowAssetStreaming && c.AntiCheatKick && c.EnableSpectate && c.AllowJoinDuringRound);
	EXPECT_TRUE(c.ReforgedGameplay && c.AllowLedgeClimb);
	// These two distinguish "not set" from false, so a file without the keys leaves IsSet false.
	EXPECT_FALSE(c.AllowMinimap.IsSet || c.PlayerStacking.IsSet);
	EXPECT_EQ(str(c.FilePath), "server.json");

	// A client's record is the empty one: every number 0.
	const ServerConfiguration empty;
	EXPECT_EQ(empty.MaxPlayerCount, 0u);
	EXPECT_EQ(empty.PlaylistIndex, 0);
	EXPECT_EQ(empty.GameMode, MpGameMode::None);
}

TEST_F(NetworkManagerConfigurationTest, KeysOutOfRangeOrOfAnotherKindAreIgnored)
{
	// 4294967296 is 2 to the 32nd, one more than 32 bits hold, and 65536 the same for a 16-bit
	// port: both leave the default. 8.9 is cut to 8, true counts as 1, but the text "12" is not
	// converted. Bounds differ by key: TotalLaps 500 is lowered to 80 while 0 is ignored, and
	// TeamCount 5 is ignored where 4 is taken. AllowLedgeClimb follows ReforgedGameplay unless it
	// has a key of its own. An unknown game mode gives None, not the default.
	const struct
	{
		const char* json;
		// Each check gets a record loaded from its own text alone. A WebhookEvents list replaces
		// the default, so an empty one gives 0. Its words match in any case and entries that are
		// no text are skipped: "Default" and "flagcaptured" give 223 and 2048 combined.
		std::function<void(const ServerConfiguration&)> check;
	} cases[] = {
		{R"({"MaxPlayerCount": 0})", [](const ServerConfiguration& c) { EXPECT_EQ(c.MaxPlayerCount, 128u); }},
		{R"({"MaxPlayerCount": 4294967296})", [](const ServerConfiguration& c) { EXPECT_EQ(c.MaxPlayerCount, 128u); }},
		{R"({"MaxPlayerCount": 8.9})", [](const ServerConfiguration& c) { EXPECT_EQ(c.MaxPlayerCount, 8u); }},
		{R"({"MaxPlayerCount": true})", [](const ServerConfiguration& c) { EXPECT_EQ(c.MaxPlayerCount, 1u); }},
		{R"({"MaxPlayerCount": "12"})", [](const ServerConfiguration& c) { EXPECT_EQ(c.MaxPlayerCount, 128u); }},
		{R"({"TotalLaps": 500})", [](const ServerConfiguration& c) { EXPECT_EQ(c.TotalLaps, 80); }},
		{R"({"TotalLaps": 0})", [](const ServerConfiguration& c) { EXPECT_EQ(c.TotalLaps, 3); }},
		{R"({"TeamCount": 5})", [](const ServerConfiguration& c) { EXPECT_EQ(c.TeamCount, 2); }},
		{R"({"TeamCount": 4})", [](const ServerConfiguration& c) { EXPECT_EQ(c.TeamCount, 4); }},
		{R"({"IdleKickTimeSecs": 40000})", [](const ServerConfiguration& c) { EXPECT_EQ(c.IdleKickTimeSecs, 40000); }},
		{R"({"ServerPort": 65536, "WsPort": 9000})", [](const ServerConfiguration& c) { EXPECT_EQ(c.ServerPort, 7438); EXPECT_EQ(c.WsPort, 9000); }},
		{R"({"ReforgedGameplay": false})", [](const ServerConfiguration& c) { EXPECT_FALSE(c.ReforgedGameplay || c.AllowLedgeClimb); }},
		{R"({"ReforgedGameplay": false, "AllowLedgeClimb": true})", [](const ServerConfiguration& c) { EXPECT_FALSE(c.ReforgedGameplay); EXPECT_TRUE(c.AllowLedgeClimb); }},
		{R"({"IsPrivate": 2, "AntiCheatKick": 0.0, "AllowCheats": "yes"})", [](const ServerConfiguration& c) { EXPECT_TRUE(c.IsPrivate); EXPECT_FALSE(c.AntiCheatKick); EXPECT_FALSE(c.AllowCheats); }},
		{R"({"AllowMinimap": false, "PlayerStacking": 1})", [](const ServerConfiguration& c) {
			// False in the file is still a value that was set, unlike a missing key.
			EXPECT_TRUE(c.AllowMinimap.IsSet && !c.AllowMinimap.Value);
			EXPECT_TRUE(c.PlayerStacking.IsSet && c.PlayerStacking.Value);
		}},
		{R"({"GameMode": "CTF"})", [](const ServerConfiguration& c) { EXPECT_EQ(c.GameMode, MpGameMode::CaptureTheFlag); }},
		{R"({"GameMode": "chess"})", [](const ServerConfiguration& c) { EXPECT_EQ(c.GameMode, MpGameMode::None); }},
		{R"({"WebhookEvents": []})", [](const ServerConfiguration& c) { EXPECT_EQ(c.WebhookEvents, 0u); }},
		{R"({"WebhookEvents": ["Default", 5, "flagcaptured"]})", [](const ServerConfiguration& c) { EXPECT_EQ(c.WebhookEvents, 223u | 2048u); }},
		{R"({"WebhookUrl": " \t https://hooks.invalid/x \n"})", [](const ServerConfiguration& c) { EXPECT_EQ(str(c.WebhookUrl), "https://hooks.invalid/x"); }},
		{R"({"WsCertPath": "", "WsKeyPath": "key.pem"})", [](const ServerConfiguration& c) { EXPECT_EQ(str(c.WsCertPath), ""); EXPECT_EQ(str(c.WsKeyPath), "key.pem"); }},
		{R"({"ServerName": "Arena {PlayerName}", "WelcomeMessage": "{ServerName} by {PlayerName}"})", [](const ServerConfiguration& c) {
			EXPECT_EQ(str(c.ServerName), "Arena Tester");
			// {ServerName} is replaced by the name after its own placeholder was filled, hence
			// "Arena Tester" and not "Arena {PlayerName}".
			EXPECT_EQ(str(c.WelcomeMessage), "Arena Tester by Tester");
		}},
		{R"({"AdminUniquePlayerIDs": ["0000:0000:0000:0000:0000:0000:0000:0001"]})", [](const ServerConfiguration& c) { EXPECT_TRUE(c.AdminUniquePlayerIDs.empty()); }},
		{R"([1, 2, 3])", [](const ServerConfiguration& c) { EXPECT_EQ(c.GameMode, MpGameMode::Cooperation); }},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.json);
		c.check(load(c.json));
	}
}

TEST_F(NetworkManagerConfigurationTest, WebhookEventsAddUpAndAnUnknownWordWarnsOnce)
{
	Testing::LogCapture log;
	const ServerConfiguration c = load(R"({"WebhookEvents": ["chat", "Roasted", "pineapple"]})");
	// 768 is 256 + 512, one bit for each of the two known words. The default's 223 is not mixed
	// in.
	EXPECT_EQ(c.WebhookEvents, 768u);
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Unknown webhook event \"pineapple\" in server configuration, ignoring"));
}

TEST_F(NetworkManagerConfigurationTest, AddressOverridesAreValidatedOneByOne)
{
	// A trailing dot, a port and a bracketed IPv6 address are accepted. Labels may not be empty,
	// begin or end with a hyphen or hold an underscore, and a port alone is no address.
	const struct
	{
		const char* text;
		bool kept;
	} cases[] = {
		{"host.", true},
		{"play.example.org:7000", true},
		{"[::1]:7438", true},
		{"10.1.2.3", true},
		{"-a.b", false},
		{"a..b", false},
		{"a-.b", false},
		{"host_name", false},
		{":7438", false},
	};
	std::string json = R"({"ServerAddressOverride": [)";
	for (const auto& c : cases) {
		// Each text is also kept as a seed for the fuzzer of that name.
		Testing::KeepFuzzSeed("EndpointTextFuzzer", c.text);
		// The address comparison is true for every element but the first, so only the first goes
		// without a comma.
		json += std::string(&c != cases ? ", " : "") + "\"" + c.text + "\"";
	}
	// A number and a blank text are added to show that neither ends up in the list.
	json += R"(, 5, "   "]})";
	Testing::LogCapture log;
	const ServerConfiguration config = load(json);
	std::vector<std::string> kept;
	for (const auto& text : config.ServerAddressOverrides) {
		kept.push_back(str(text));
	}
	std::vector<std::string> expected;
	for (const auto& c : cases) {
		if (c.kept) {
			expected.push_back(c.text);
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, std::string("Using server address override \"") + c.text + "\""));
		} else {
			EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, std::string("Specified server address override \"") + c.text + "\" is invalid, ignoring"));
		}
	}
	// Compares the order too: accepted addresses stay in the order of the file, and a rejected one
	// does not stop those after it.
	EXPECT_EQ(kept, expected);

	// A single text replaces the list as well; a label of 64 characters is too long.
	const ServerConfiguration single = load(R"({"ServerAddressOverride": " 192.168.0.1:99 "})");
	// The blanks around the text are cut off before it is checked.
	ASSERT_EQ(single.ServerAddressOverrides.size(), 1u);
	EXPECT_EQ(str(single.ServerAddressOverrides[0]), "192.168.0.1:99");
	// A DNS label may have 63 characters at most.
	EXPECT_TRUE(load("{\"ServerAddressOverride\": \"" + std::string(64, 'a') + ".org\"}").ServerAddressOverrides.empty());
}

TEST_F(NetworkManagerConfigurationTest, PlaylistEntriesTakeTheRecordsValuesAndTheirOwn)
{
	const ServerConfiguration c = load(R"({
		"TotalKills": 25, "Elimination": true, "GameMode": "battle",
		"Playlist": [
			{"LevelName": "unknown/first", "GameMode": "r", "TotalLaps": 500, "ReforgedGameplay": false},
			{"GameMode": "b"},
			{"LevelName": "second", "GameMode": "nothing"},
			"not an object",
			{"LevelName": "third", "TeamCount": 3, "AllowMinimap": true}
		],
		"PlaylistIndex": 1
	})");
	// Two of five entries remain. The second has no level name, the third an unknown game mode and
	// the fourth is no object.
	ASSERT_EQ(c.Playlist.size(), 2u);
	EXPECT_EQ(str(c.Playlist[0].LevelName), "unknown/first");
	EXPECT_EQ(c.Playlist[0].GameMode, MpGameMode::Race);
	EXPECT_EQ(c.Playlist[0].TotalLaps, 80);
	EXPECT_FALSE(c.Playlist[0].ReforgedGameplay || c.Playlist[0].AllowLedgeClimb);
	// Not given in the entry, so it comes from the record around it, as does Elimination.
	// TotalLaps above is the entry's own value, under the same upper limit of 80 as outside a
	// playlist.
	EXPECT_EQ(c.Playlist[0].TotalKills, 25);
	EXPECT_TRUE(c.Playlist[0].Elimination);
	EXPECT_EQ(str(c.Playlist[1].LevelName), "third");
	// This entry names no mode and takes the record's Battle. A missing mode is therefore fine
	// where an unknown one drops the entry.
	EXPECT_EQ(c.Playlist[1].GameMode, MpGameMode::Battle);
	EXPECT_EQ(c.Playlist[1].TeamCount, 3);
	EXPECT_TRUE(c.Playlist[1].AllowMinimap.IsSet && c.Playlist[1].AllowMinimap.Value);
	EXPECT_EQ(c.PlaylistIndex, 1);

	// With two entries the last valid index is 1, so 2 falls back to -1.
	EXPECT_EQ(load(R"({"Playlist": [{"LevelName": "a", "GameMode": "b"}, {"LevelName": "c", "GameMode": "b"}], "PlaylistIndex": 2})").PlaylistIndex, -1);
	EXPECT_EQ(load(R"({"Playlist": [{"LevelName": "a", "GameMode": "b"}], "PlaylistIndex": -1})").PlaylistIndex, -1);
}

TEST_F(NetworkManagerConfigurationTest, FilesThatIncludeEachOtherAreEachReadOnceIncludedFirst)
{
	// The order of events: A is opened and goes to B before using its own keys, B asks for A and
	// is refused with a warning, B's keys are applied, then A's.
	ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(_preferences.file("b.json"), R"({
		"$include": "a.json", "ServerName": "From B", "MaxPlayerCount": 16,
		"BannedIPAddresses": {"10.0.0.1": "note of B", "": "nameless"}})"));
	Testing::LogCapture log;
	const ServerConfiguration c = load(R"({"$include": "b.json", "ServerName": "From A", "BannedIPAddresses": {"10.0.0.1": "note of A", "10.0.0.2": 5}})", "a.json");
	// B's keys first, then A's over them; the second visit of A is skipped.
	EXPECT_EQ(str(c.ServerName), "From A");
	// Only B sets this, so its value survives A's keys.
	EXPECT_EQ(c.MaxPlayerCount, 16u);
	// Unlike plain keys, a banned address keeps the first note it was given, and the included file
	// comes first.
	EXPECT_EQ(str(c.BannedIPAddresses.find(StringView("10.0.0.1"))->second), "note of B");
	// A note that is no text is left empty, but the address is still banned. The entry without an
	// address is dropped, which makes the size 2.
	EXPECT_EQ(str(c.BannedIPAddresses.find(StringView("10.0.0.2"))->second), "");
	EXPECT_EQ(c.BannedIPAddresses.size(), 2u);
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Skipping already included configuration file \"" + _preferences.file("a.json") + "\""));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Loaded configuration from \"" + _preferences.file("b.json") + "\" because of $include directive"));
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Loaded configuration from \"" + _preferences.file("a.json") + "\""));
}

TEST_F(NetworkManagerConfigurationTest, AFileThatIncludesItselfIsReadOnce)
{
	// Named as ServerConfigurationFuzzer names its input, so that the seed includes itself there too.
	Testing::LogCapture log;
	const ServerConfiguration c = load(R"({"$include": "fuzz.json", "MinPlayerCount": 3})", "fuzz.json");
	EXPECT_EQ(c.MinPlayerCount, 3u);
	// The file counts as included before its own $include is followed, so the second visit is
	// caught at once and its other keys are still read.
	EXPECT_EQ(log.count(Haxel::TraceLevel::Warning), 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Skipping already included configuration file \"" + _preferences.file("fuzz.json") + "\""));
}

TEST_F(NetworkManagerConfigurationTest, AnIncludeChainEndsAtItsDepthLimit)
{
	// Together with chain0.json this makes MaxIncludeDepth + 4 files, a few more than may be
	// followed. Each numbered file sets MinPlayerCount to its number, and the last one includes
	// nothing.
	const std::int32_t files = NetworkManager::MaxIncludeDepth + 4;
	for (std::int32_t i = 1; i < files; i++) {
		const std::string next = (i + 1 < files ? "\"$include\": \"chain" + std::to_string(i + 1) + ".json\", " : "");
		ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(_preferences.file("chain" + std::to_string(i) + ".json"),
			"{" + next + "\"MinPlayerCount\": " + std::to_string(i) + "}"));
	}
	Testing::LogCapture log;
	// chain0.json is at depth 0, so the file numbered MaxIncludeDepth is still read and the one
	// after it is refused, as the warning below names it. Refusing it does not undo the files
	// before it.
	const ServerConfiguration c = load("{\"$include\": \"chain1.json\"}", "chain0.json");
	// The first file sets the value last.
	EXPECT_EQ(c.MinPlayerCount, 1u);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Warning, "Configuration file \"chain" + std::to_string(NetworkManager::MaxIncludeDepth + 1) +
		".json\" is included too deeply, ignoring"));
}

TEST_F(NetworkManagerConfigurationTest, FilesThatCannotBeReadLeaveTheRecordAsItWas)
{
	// "{ }" has only three bytes and is reported like a file that cannot be opened. The third text
	// breaks off in the middle, and although its ServerName is complete, nothing of it may reach
	// the record.
	const struct
	{
		std::string name;
		std::string contents;
		std::string message;
	} cases[] = {
		{"missing.json", "", "Configuration file \"{path}\" cannot be opened"},
		{"short.json", "{ }", "Configuration file \"{path}\" cannot be opened"},
		{"broken.json", R"({"ServerName": "Half", )", "Configuration from \"{path}\" cannot be parsed: "},
	};
	for (const auto& c : cases) {
		SCOPED_TRACE(c.name);
		if (c.name != "missing.json") {
			ASSERT_TRUE(MultiplayerTesting::writeServerConfiguration(_preferences.file(c.name), c.contents));
		}
		Testing::LogCapture log;
		ServerConfiguration record;
		record.ServerName = "Kept";
		Vorn::HashMap<Haxel::Containers::String, bool> included;
		// Called directly and not through `load`, so that the record has a value from before that
		// must survive. The map starts empty and the depth at 0, as for a first file.
		NetworkManager::FillServerConfigurationFromFile(Testing::view(c.name), record, included, 0);
		EXPECT_EQ(str(record.ServerName), "Kept");
		std::string message = c.message;
		// 6 is the length of "{path}". The full path is known only at run time, since the folder
		// is made for the test.
		message.replace(message.find("{path}"), 6, _preferences.file(c.name));
		EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, message));
	}

	// 64 MiB is one byte too many; an absolute path is taken as it is.
	Testing::TempDir elsewhere;
	const std::string huge = elsewhere.file("huge.json");
	ASSERT_TRUE(Testing::WriteFile(huge, "{}"));
	// Grows the file to exactly the limit, filled up with zeroes, without the test having to write
	// that much. The limit itself is already refused.
	std::filesystem::resize_file(huge, std::uintmax_t(NetworkManager::MaxConfigurationFileSize));
	Testing::LogCapture log;
	ServerConfiguration record;
	Vorn::HashMap<Haxel::Containers::String, bool> included;
	NetworkManager::FillServerConfigurationFromFile(Testing::view(huge), record, included, 0);
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Error, "Configuration file \"" + huge + "\" cannot be opened"));
}

TEST_F(NetworkManagerConfigurationTest, UniquePlayerIdsAreEightGroupsOfFourHexadecimalDigits)
{
	Vorn::Uuid id;
	for (std::uint8_t i = 0; i < 16; i++) {
		// Gives 0A, 1B, 2C and so on, each byte different, so a swapped pair would show. The last
		// is 15 * 17 + 10 = 265, which wraps to 09; with 0A it checks that leading zeroes are
		// kept.
		id.Bytes[i] = std::uint8_t(i * 17 + 10);
	}
	const Haxel::Containers::String text = NetworkManager::FormatUniquePlayerId(id);
	EXPECT_EQ(str(text), "0A1B:2C3D:4E5F:7081:92A3:B4C5:D6E7:F809");
	// 32 digits and 7 colons.
	EXPECT_EQ(text.size(), 39u);
}

TEST_F(NetworkManagerConfigurationTest, AClientTakesContentOnlyFromItsOwnServersDownloadFolder)
{
	ContentTesting::ContentFolder content;
	NetworkManager manager;
	Vorn::Uuid id{};
	id.Bytes[0] = 0xAB;
	id.Bytes[15] = 0x01;
	manager.GetServerConfiguration().UniqueServerID = id;
	// The folder is named by the server's id as 32 lower-case digits without colons: AB, fourteen
	// zero bytes, 01.
	const std::string ownFolder = "Downloads/ab000000000000000000000000000001/";
	content.Write(ownFolder + "Episodes/unknown/arena.qzl", "level");
	// Content of another server, really on disk, so that the refusals below are not just files
	// that do not exist.
	content.Write("Downloads/cd000000000000000000000000000001/Episodes/unknown/other.qzl", "level");

	Testing::LogCapture log;
	// Asked for in other letter case than on disk. The result carries the name as it is on disk.
	const std::string found = str(manager.OnOverrideContentPath("Episodes/unknown/ARENA.qzl"));
	EXPECT_NE(found.find(ownFolder + "Episodes/unknown/arena.qzl"), std::string::npos) << found;
	EXPECT_TRUE(log.contains(Haxel::TraceLevel::Info, "Overriding path \"Episodes/unknown/ARENA.qzl\" to \"" + found + "\""));
	// In turn: a file only the other server streamed, the same file reached by climbing out of the
	// own folder, an absolute path and an empty one. An empty answer means that the path is not
	// overridden.
	for (const char* path : {"Episodes/unknown/other.qzl", "../cd000000000000000000000000000001/Episodes/unknown/other.qzl", "/etc/hostname", ""}) {
		SCOPED_TRACE(path);
		EXPECT_EQ(str(manager.OnOverrideContentPath(path)), "");
	}
}
