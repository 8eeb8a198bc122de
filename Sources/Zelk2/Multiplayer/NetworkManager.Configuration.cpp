// The server configuration file with its includes, its keywords and address overrides, the text of
// unique player ids, and a client's redirect of content paths to what its server streamed.

#include "Zelk2/Multiplayer/NetworkManager.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/StringUtils.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/JsonDocument.h"

#include <limits>

#include <arpa/inet.h>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Zelk2::Resources::JsonValue;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// Stripped only from the webhook address and the server address overrides; other texts
		// keep their surrounding whitespace.
		constexpr StringView TrimmedCharacters = " \t\f\v\r\n";
		constexpr std::int64_t Int32Min = std::numeric_limits<std::int32_t>::min();
		constexpr std::int64_t Int32Max = std::numeric_limits<std::int32_t>::max();

		// Writes only when the key holds a string, so a default or a value from an included file
		// survives a missing or mistyped key. An empty string does replace the old text.
		void readText(const JsonValue& object, StringView key, String& target)
		{
			const JsonValue* value = object.Find(key);
			if (value != nullptr && value->GetType() == JsonValue::Type::String) {
				target = value->GetString();
			}
		}

		/** A number key: an integer, a real truncated toward zero, or a boolean, within [min, max]. */
		template<class T>
		void readNumber(const JsonValue& object, StringView key, std::int64_t min, std::int64_t max, T& target)
		{
			std::int64_t value;
			// The range is tested on the 64-bit value before the cast narrows it. A "ServerPort"
			// of 70000 fails against 65535 and the old port stays, where a bare cast to 16 bits
			// would have stored 4464.
			if (Resources::ToInteger(object.Find(key), value) && value >= min && value <= max) {
				target = T(value);
			}
		}

		/** A flag key: a boolean, or a number that is true when not zero. */
		bool tryReadFlag(const JsonValue& object, StringView key, bool& target)
		{
			// The result tells the caller whether the target was written, which readGameplay and
			// readOptionalFlag need before they pass the value on.
			return Resources::ToBool(object.Find(key), target);
		}

		void readFlag(const JsonValue& object, StringView key, bool& target)
		{
			static_cast<void>(tryReadFlag(object, key, target));
		}

		// Calls Set only when the key yields a flag, so a setting nobody mentioned stays distinct
		// from one set to false.
		void readOptionalFlag(const JsonValue& object, StringView key, OptionalBool& target)
		{
			bool value;
			if (tryReadFlag(object, key, value)) {
				target.Set(value);
			}
		}

		// A string that is no known keyword stores None instead of keeping the old mode; only a
		// missing or non-string key leaves the target alone. In a playlist entry, that None causes
		// the entry to be dropped.
		void readGameMode(const JsonValue& object, MpGameMode& target)
		{
			const JsonValue* value = object.Find("GameMode");
			if (value != nullptr && value->GetType() == JsonValue::Type::String) {
				target = NetworkManager::StringToGameMode(value->GetString());
			}
		}

		void readTotalLaps(const JsonValue& object, std::int32_t& target)
		{
			// Zero lies below the accepted minimum of 1, so it still being there afterwards means
			// nothing usable was read.
			std::int32_t laps = 0;
			readNumber(object, "TotalLaps", 1, Int32Max, laps);
			if (laps > 0) {
				// Too many laps are lowered to the maximum, whereas readNumber on its own would
				// ignore an out-of-range value.
				target = (laps > ServerConfiguration::MaxTotalLaps ? ServerConfiguration::MaxTotalLaps : laps);
			}
		}

		/** "ReforgedGameplay" also sets ledge climbing; "AllowLedgeClimb" after it may set it alone. */
		template<class Record>
		void readGameplay(const JsonValue& object, Record& record)
		{
			bool reforged;
			if (tryReadFlag(object, "ReforgedGameplay", reforged)) {
				record.ReforgedGameplay = reforged;
				record.AllowLedgeClimb = reforged;
			}
			// Has to come after the block above, or the shared value would overwrite it. With
			// "ReforgedGameplay" true and "AllowLedgeClimb" false, the record ends up reforged
			// without ledge climbing.
			readFlag(object, "AllowLedgeClimb", record.AllowLedgeClimb);
		}

		/** The round's rule values, as both the record and a playlist entry read them after their own keys. */
		template<class Record>
		void readRoundValues(const JsonValue& object, Record& record)
		{
			// Health takes the whole 32-bit range, negative values included, while the limits
			// below refuse negatives and keep what they had.
			readNumber(object, "InitialPlayerHealth", Int32Min, Int32Max, record.InitialPlayerHealth);
			readNumber(object, "MaxGameTimeSecs", 0, Int32Max, record.MaxGameTimeSecs);
			readNumber(object, "PreGameSecs", 0, Int32Max, record.PreGameSecs);
			readNumber(object, "SpawnInvulnerableSecs", 0, Int32Max, record.SpawnInvulnerableSecs);
			readNumber(object, "TotalKills", 1, Int32Max, record.TotalKills);
			readTotalLaps(object, record.TotalLaps);
			readNumber(object, "TotalTreasureCollected", 0, Int32Max, record.TotalTreasureCollected);
			readNumber(object, "OvertimeSecs", 0, Int32Max, record.OvertimeSecs);
		}

		/** Every member with a non-empty name; a name already listed keeps its first note. Never cleared here. */
		void readIdList(const JsonValue& object, StringView key, IdList& list)
		{
			const JsonValue* value = object.Find(key);
			if (value == nullptr || value->GetType() != JsonValue::Type::Object) {
				return;
			}
			list.reserve(list.size() + value->size());
			for (std::size_t i = 0; i < value->size(); i++) {
				const StringView name = value->GetKey(i);
				if (name.empty()) {
					continue;
				}
				const JsonValue* note = value->At(i);
				// A member whose value is not a string is still listed, with an empty note. As an
				// included file is read first, its note for an id wins over the one in the
				// including file.
				list.tryEmplace(String(name), note->GetType() == JsonValue::Type::String ? String(note->GetString()) : String());
			}
		}

		// Replaces the whole playlist rather than adding to it, so an empty array empties it.
		// readKeys calls this after storing the root's own game and round keys, so
		// MakePlaylistEntry works on a record that already has them.
		void readPlaylist(const JsonValue& root, ServerConfiguration& record)
		{
			const JsonValue* playlist = root.Find("Playlist");
			if (playlist == nullptr || playlist->GetType() != JsonValue::Type::Array) {
				return;
			}
			record.Playlist.clear();
			for (std::size_t i = 0; i < playlist->size(); i++) {
				const JsonValue& element = *playlist->At(i);
				PlaylistEntry entry = record.MakePlaylistEntry();
				// An element that is no object finds no member, so it has no level name and is dropped.
				readText(element, "LevelName", entry.LevelName);
				readGameMode(element, entry.GameMode);
				readGameplay(element, entry);
				readFlag(element, "Elimination", entry.Elimination);
				readOptionalFlag(element, "PlayerStacking", entry.PlayerStacking);
				readNumber(element, "TeamCount", 2, 4, entry.TeamCount);
				readFlag(element, "AutoBalanceTeams", entry.AutoBalanceTeams);
				readFlag(element, "AllowTeamSelection", entry.AllowTeamSelection);
				readFlag(element, "FriendlyFire", entry.FriendlyFire);
				readOptionalFlag(element, "AllowMinimap", entry.AllowMinimap);
				readFlag(element, "ColorizePlayersByTeam", entry.ColorizePlayersByTeam);
				readRoundValues(element, entry);
				// Dropped entries leave no gap, so positions in the playlist count only the
				// entries that were kept.
				if (!entry.LevelName.empty() && entry.GameMode != MpGameMode::None) {
					record.Playlist.push_back(std::move(entry));
				}
			}
		}

		// Lays one file's keys over whatever the record already holds. It runs once for each
		// parsed file, so a key that is absent must leave its field untouched.
		void readKeys(const JsonValue& root, ServerConfiguration& record)
		{
			readText(root, "ServerName", record.ServerName);
			if (const JsonValue* overrides = root.Find("ServerAddressOverride")) {
				if (overrides->GetType() == JsonValue::Type::Array) {
					// The new list replaces the old one as a whole, even if every element is then
					// refused. A value that is neither an array nor a string leaves the old list
					// in place.
					record.ServerAddressOverrides.clear();
					for (std::size_t i = 0; i < overrides->size(); i++) {
						if (overrides->At(i)->GetType() == JsonValue::Type::String) {
							NetworkManager::AddServerAddressOverride(record, overrides->At(i)->GetString());
						}
					}
				} else if (overrides->GetType() == JsonValue::Type::String) {
					record.ServerAddressOverrides.clear();
					NetworkManager::AddServerAddressOverride(record, overrides->GetString());
				}
			}
			readText(root, "ServerPassword", record.ServerPassword);
			readText(root, "WelcomeMessage", record.WelcomeMessage);
			readNumber(root, "MaxPlayerCount", 1, std::numeric_limits<std::uint32_t>::max(), record.MaxPlayerCount);
			readNumber(root, "MinPlayerCount", 1, std::numeric_limits<std::uint32_t>::max(), record.MinPlayerCount);
			readGameMode(root, record.GameMode);
			readNumber(root, "ServerPort", 1, 65535, record.ServerPort);
			readNumber(root, "WsPort", 1, 65535, record.WsPort);
			for (auto [key, target] : {std::pair<StringView, String*>{"WsCertPath", &record.WsCertPath}, {"WsKeyPath", &record.WsKeyPath}}) {
				// Read into a temporary first, because an empty path must not erase one that was
				// set earlier, which readText directly on the field would do.
				String path;
				readText(root, key, path);
				if (!path.empty()) {
					*target = std::move(path);
				}
			}
			readFlag(root, "IsPrivate", record.IsPrivate);
			readFlag(root, "AllowAssetStreaming", record.AllowAssetStreaming);
			readFlag(root, "RequiresDiscordAuth", record.RequiresDiscordAuth);
			readNumber(root, "AllowedPlayerTypes", 1, 255, record.AllowedPlayerTypes);
			readNumber(root, "IdleKickTimeSecs", Int32Min, Int32Max, record.IdleKickTimeSecs);
			readNumber(root, "ReconnectWindowSecs", Int32Min, Int32Max, record.ReconnectWindowSecs);
			readFlag(root, "AllowCheats", record.AllowCheats);
			readFlag(root, "AntiCheatKick", record.AntiCheatKick);
			readIdList(root, "AdminUniquePlayerIDs", record.AdminUniquePlayerIDs);
			readIdList(root, "WhitelistedUniquePlayerIDs", record.WhitelistedUniquePlayerIDs);
			readIdList(root, "BannedUniquePlayerIDs", record.BannedUniquePlayerIDs);
			readIdList(root, "BannedIPAddresses", record.BannedIPAddresses);
			if (const JsonValue* url = root.Find("WebhookUrl"); url != nullptr && url->GetType() == JsonValue::Type::String) {
				record.WebhookUrl = url->GetString().trimmed(TrimmedCharacters);
			}
			if (const JsonValue* events = root.Find("WebhookEvents"); events != nullptr && events->GetType() == JsonValue::Type::Array) {
				// Collected apart from the record, so the array replaces the earlier mask instead
				// of adding to it. An empty array, or one with only unknown names, gives 0.
				std::uint32_t bits = 0;
				for (std::size_t i = 0; i < events->size(); i++) {
					if (events->At(i)->GetType() == JsonValue::Type::String) {
						bits |= NetworkManager::StringToWebhookEvent(events->At(i)->GetString());
					}
				}
				record.WebhookEvents = bits;
			}
			readGameplay(root, record);
			readFlag(root, "RandomizePlaylist", record.RandomizePlaylist);
			readOptionalFlag(root, "AllowMinimap", record.AllowMinimap);
			readFlag(root, "ColorizePlayersByTeam", record.ColorizePlayersByTeam);
			readFlag(root, "Elimination", record.Elimination);
			readOptionalFlag(root, "PlayerStacking", record.PlayerStacking);
			readNumber(root, "TeamCount", 2, 4, record.TeamCount);
			readFlag(root, "AutoBalanceTeams", record.AutoBalanceTeams);
			readNumber(root, "MaxTeamSizeDiff", 1, 127, record.MaxTeamSizeDiff);
			readFlag(root, "AllowTeamSelection", record.AllowTeamSelection);
			readFlag(root, "FriendlyFire", record.FriendlyFire);
			readNumber(root, "TotalPlayerPoints", 0, Int32Max, record.TotalPlayerPoints);
			readRoundValues(root, record);
			readFlag(root, "EnableSpectate", record.EnableSpectate);
			readFlag(root, "EnableFreeCamera", record.EnableFreeCamera);
			readFlag(root, "AllowJoinDuringRound", record.AllowJoinDuringRound);
			readNumber(root, "JoinCooldownSecs", 0, Int32Max, record.JoinCooldownSecs);
			readPlaylist(root, record);
			// Must follow readPlaylist, since the upper bound is the size of the finished list.
			// Three kept entries allow -1 to 2, and an empty playlist allows only -1.
			readNumber(root, "PlaylistIndex", -1, std::int64_t(record.Playlist.size()) - 1, record.PlaylistIndex);
		}

		/** 1 to 253 characters of labels joined by ".", each 1 to 63 letters, digits and "-" not at either end; one trailing "." allowed. */
		bool isHostName(StringView host)
		{
			// Just one dot is removed: "example.com." passes as "example.com", but "example.com.."
			// still ends in a dot and fails the final test for an empty label.
			if (host.hasSuffix('.')) {
				host = host.exceptSuffix(1);
			}
			if (host.empty() || host.size() > 253) {
				return false;
			}
			std::size_t labelLength = 0;
			// Starting as if a dot had just been read makes the first label follow the same rules
			// as the later ones.
			char previous = '.';
			for (char c : host) {
				if (c == '.') {
					// A dot closes a label, so this refuses an empty one, as in "a..b", and one
					// that ends in a hyphen, as in "a-.b".
					if (labelLength == 0 || previous == '-') {
						return false;
					}
					labelLength = 0;
				} else {
					const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
					// The length is raised last, and only for an accepted character: the 63rd one
					// passes and the 64th is refused.
					if (!allowed || (labelLength == 0 && c == '-') || ++labelLength > 63) {
						return false;
					}
				}
				previous = c;
			}
			// No dot follows the last label, so its end is checked here; "host-" fails at this
			// point.
			return labelLength != 0 && previous != '-';
		}
	}

	// Starts from the defaults and lets the file and its includes overwrite them. If the file
	// cannot be read or parsed, the caller still gets a usable record made of defaults, and the
	// only sign is in the log.
	ServerConfiguration NetworkManager::LoadServerConfigurationFromFile(StringView path)
	{
		ServerConfiguration record;
		record.SetDefaults();
		// Shared by the whole chain of includes, so that a file reached a second time is
		// recognised.
		Vorn::HashMap<String, bool> includedFiles;
		FillServerConfigurationFromFile(path, record, includedFiles, 0);
		record.FilePath = path;
		// Runs once, after all includes are merged, so it sees the final values and the file path.
		record.ApplyPlaceholders();
		return record;
	}

	// Works depth first: the included file fills the record before this file's own keys are
	// applied. On failure it logs and returns with the record as it was.
	void NetworkManager::FillServerConfigurationFromFile(StringView path, ServerConfiguration& record, Vorn::HashMap<String, bool>& includedFiles,
		std::int32_t depth)
	{
		// Nested includes are also resolved against the folder of the main configuration path, not
		// against the folder of the file that names them.
		const String fullPath = FileSystem::CombinePath(FileSystem::GetDirectoryName(PreferencesCache::ConfigPath), path);
		if (includedFiles.contains(StringView(fullPath))) {
			LOGW("Skipping already included configuration file \"{}\"", fullPath);
			return;
		}
		// Noted before the file is opened and its include followed. If A includes B and B includes
		// A, the second visit to A is skipped, then B's keys are read, then A's.
		includedFiles.emplace(fullPath, true);

		std::unique_ptr<Haxel::IO::FileStream> stream = FileSystem::OpenRead(fullPath, 8192);
		// A file that did not open gets size -1 and so fails the same test as one that is too
		// small. A size equal to the maximum is refused too.
		const std::int64_t size = (stream != nullptr ? stream->GetSize() : -1);
		if (size < 4 || size >= MaxConfigurationFileSize) {
			LOGE("Configuration file \"{}\" cannot be opened", fullPath);
			return;
		}
		String text(Haxel::Containers::Uninitialized, std::size_t(size));
		// The buffer starts out uninitialized, so a short read must be thrown away rather than
		// parsed.
		if (stream->ReadFully(text.data(), size) != size) {
			LOGE("Configuration file \"{}\" cannot be opened", fullPath);
			return;
		}
		// Closed before the include is followed, so a chain of includes does not keep a file open
		// at each level.
		stream.reset();

		Resources::JsonDocument document;
		String error;
		if (!document.Parse(text, &error)) {
			LOGE("Configuration from \"{}\" cannot be parsed: {}", fullPath, error);
			return;
		}
		if (depth == 0) {
			LOGI("Loaded configuration from \"{}\"", fullPath);
		} else {
			LOGI("Loaded configuration from \"{}\" because of $include directive", fullPath);
		}

		const JsonValue& root = document.GetRoot();
		const JsonValue* include = root.Find("$include");
		if (include != nullptr && include->GetType() == JsonValue::Type::String && !include->GetString().empty()) {
			// The main file has depth 0, so MaxIncludeDepth is the number of levels allowed
			// beneath it. At the limit only the include is ignored; this file's own keys are still
			// read.
			if (depth + 1 > MaxIncludeDepth) {
				LOGW("Configuration file \"{}\" is included too deeply, ignoring", include->GetString());
			} else {
				FillServerConfigurationFromFile(include->GetString(), record, includedFiles, depth + 1);
			}
		}
		// Comes after the include so that this file's values win. Id lists grow across the files,
		// while the playlist, address overrides and webhook events are replaced when given here.
		readKeys(root, record);
	}

	// Appends one override if its host is an IPv6 address, an IPv4 address or a well-formed host
	// name. Blank text is ignored silently, other refused text with a warning.
	void NetworkManager::AddServerAddressOverride(ServerConfiguration& record, StringView text)
	{
		const StringView trimmed = text.trimmed(TrimmedCharacters);
		if (trimmed.empty()) {
			return;
		}
		StringView host;
		std::uint16_t port = 0;
		bool valid = TryParseAddressAndPort(trimmed, host, port);
		if (valid) {
			// inet_pton needs zero-terminated text, while the host is only a view, hence the copy.
			const String hostText(host);
			std::uint8_t buffer[16];
			// Only the form is checked: the bytes written to the buffer are not used, and a host
			// name is not looked up. Sixteen bytes fit the larger of the two results, the IPv6
			// one.
			valid = (inet_pton(AF_INET6, hostText.data(), buffer) == 1 || inet_pton(AF_INET, hostText.data(), buffer) == 1 || isHostName(host));
		}
		if (!valid) {
			LOGW("Specified server address override \"{}\" is invalid, ignoring", trimmed);
			return;
		}
		LOGI("Using server address override \"{}\"", trimmed);
		// The whole trimmed text is kept, including any port, not the parsed host and port.
		record.ServerAddressOverrides.push_back(String(trimmed));
	}

	MpGameMode NetworkManager::StringToGameMode(StringView text)
	{
		// Only the input is lowercased, so a table keyword has to be in lower case to be found.
		// The same holds for the webhook events below.
		const String lower = Haxel::Containers::StringUtils::lowercase(text);
		for (const ProtocolTables::KeywordRow& row : ProtocolTables::GameModeKeywords) {
			if (StringView(lower) == StringView(row.Keyword)) {
				return MpGameMode(row.Value);
			}
		}
		return MpGameMode::None;
	}

	// Returns the bits of one event for readKeys to merge into its mask. The 0 for an unknown name
	// adds nothing there, so one misspelt event does not affect the others.
	std::uint32_t NetworkManager::StringToWebhookEvent(StringView text)
	{
		const String lower = Haxel::Containers::StringUtils::lowercase(text);
		for (const ProtocolTables::KeywordRow& row : ProtocolTables::WebhookEventKeywords) {
			if (StringView(lower) == StringView(row.Keyword)) {
				return row.Value;
			}
		}
		LOGW("Unknown webhook event \"{}\" in server configuration, ignoring", text);
		return 0;
	}

	// Writes the sixteen bytes in stored order as eight colon-separated groups of four upper-case
	// digits, 39 characters in all. Bytes 0x0A and 0xFF at the start give "0AFF:".
	String NetworkManager::FormatUniquePlayerId(const Vorn::Uuid& id)
	{
		const std::uint8_t* b = id.Bytes;
		return Haxel::format("{:.2X}{:.2X}:{:.2X}{:.2X}:{:.2X}{:.2X}:{:.2X}{:.2X}:{:.2X}{:.2X}:{:.2X}{:.2X}:{:.2X}{:.2X}:{:.2X}{:.2X}", b[0], b[1], b[2],
			b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
	}

	// The pointer must lead to at least sixteen readable bytes. Each server id gets its own
	// folder, so content from different servers does not mix.
	String NetworkManager::GetDownloadFolder(const std::uint8_t* serverId)
	{
		// The id's 32 lower-case hexadecimal digits name the folder.
		const std::uint8_t* b = serverId;
		const String folder = Haxel::format("{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}{:.2x}", b[0],
			b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
		return FileSystem::CombinePath({ContentResolver::Get().GetCachePath(), "Downloads", folder});
	}

	// An empty result means there is no redirect; otherwise it is the path of a readable file in
	// the current server's download folder.
	String NetworkManager::OnOverrideContentPath(StringView path)
	{
		// Only this server's folder may answer: a path that climbs out of it or starts anew is not redirected.
		if (path.empty() || !IsSafeContentName(path)) {
			return {};
		}
		// Asked on whichever thread loads content, while the network thread may be storing the identity.
		const Vorn::Uuid identity = GetServerIdentity();
		const String joined = FileSystem::CombinePath(GetDownloadFolder(identity.Bytes), path);
		// The requested name may differ in letter case from the one on disk, so the path found is
		// used from here on, not the joined one.
		String found = FileSystem::FindPathCaseInsensitive(joined);
		if (found.empty() || !FileSystem::IsReadableFile(found)) {
			return {};
		}
		LOGI("Overriding path \"{}\" to \"{}\"", path, found);
		return found;
	}
}
