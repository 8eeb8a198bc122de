#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Base/Uuid.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/ProtocolTables.h"

#include <cstdint>

namespace Zelk2::Multiplayer
{
	/** A bool that may be unset; consumers use the game mode's default while it is. */
	struct OptionalBool
	{
		bool Value = false;
		bool IsSet = false;

		void Set(bool value) noexcept
		{
			Value = value;
			IsSet = true;
		}
	};

	/** The rule values of a round, which a playlist entry gives and the configuration holds for the round that runs. */
	struct RoundRules
	{
		MpGameMode GameMode = MpGameMode::None;
		bool ReforgedGameplay = false;
		bool AllowLedgeClimb = false;
		std::uint8_t TeamCount = 0;
		bool AutoBalanceTeams = false;
		bool AllowTeamSelection = false;
		bool FriendlyFire = false;
		bool Elimination = false;
		std::int32_t InitialPlayerHealth = 0;
		std::int32_t MaxGameTimeSecs = 0;
		std::int32_t PreGameSecs = 0;
		std::int32_t SpawnInvulnerableSecs = 0;
		std::int32_t TotalKills = 0;
		std::int32_t TotalLaps = 0;
		std::int32_t TotalTreasureCollected = 0;
		std::int32_t OvertimeSecs = 0;
		OptionalBool PlayerStacking;
		OptionalBool AllowMinimap;
		bool ColorizePlayersByTeam = false;
	};

	/** One round of a server's playlist: a level with its own rule values. */
	struct PlaylistEntry : RoundRules
	{
		Haxel::Containers::String LevelName;

		/** The level the entry plays: its name when it names the episode, else the name under "unknown/", where loose levels are. */
		Haxel::Containers::String GetFullLevelName() const;
	};

	/** Unique player id texts (or address texts) to a free note. */
	using IdList = Vorn::HashMap<Haxel::Containers::String, Haxel::Containers::String>;

	/**
		Every setting of a multiplayer server. A value-initialised record is the empty one a client uses
		(every number 0, every text and list empty); SetDefaults() gives a server's defaults, which
		NetworkManager::LoadServerConfigurationFromFile() then overrides from the file. Fields bear their
		JSON key names (the overrides' key is "ServerAddressOverride"); the round's rule values are those
		of RoundRules, which a playlist entry replaces.
	*/
	struct ServerConfiguration : RoundRules
	{
		/** The longest a race runs; more laps are taken as this. */
		static constexpr std::int32_t MaxTotalLaps = 80;
		/** ServerPort and MaxPlayerCount 0 become these. */
		static constexpr std::uint16_t DefaultServerPort = 7438;
		static constexpr std::uint32_t DefaultMaxPlayerCount = 128;
		/** Every webhook event but the chatty ones. */
		static constexpr std::uint32_t DefaultWebhookEvents = 223;

		Haxel::Containers::String ServerName;
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0> ServerAddressOverrides;
		Haxel::Containers::String ServerPassword;
		Haxel::Containers::String WelcomeMessage;
		std::uint32_t MaxPlayerCount = 0;
		std::uint32_t MinPlayerCount = 0;
		std::uint16_t ServerPort = 0;
		std::uint16_t WsPort = 0;
		Haxel::Containers::String WsCertPath;
		Haxel::Containers::String WsKeyPath;
		bool IsPrivate = false;
		bool AllowAssetStreaming = false;
		bool RequiresDiscordAuth = false;
		/** Bit (type - 1) allows player type `type`. */
		std::uint8_t AllowedPlayerTypes = 0;
		std::int32_t IdleKickTimeSecs = 0;
		std::int32_t ReconnectWindowSecs = 0;
		bool AllowCheats = false;
		bool AntiCheatKick = false;
		IdList AdminUniquePlayerIDs;
		/** When not empty, only these ids may join. */
		IdList WhitelistedUniquePlayerIDs;
		IdList BannedUniquePlayerIDs;
		IdList BannedIPAddresses;
		Haxel::Containers::String WebhookUrl;
		/** `WebhookEventType` bits. */
		std::uint32_t WebhookEvents = 0;
		std::uint8_t MaxTeamSizeDiff = 0;
		bool RandomizePlaylist = false;
		std::int32_t TotalPlayerPoints = 0;
		bool EnableSpectate = false;
		bool EnableFreeCamera = false;
		bool AllowJoinDuringRound = false;
		std::int32_t JoinCooldownSecs = 0;
		std::int32_t PlaylistIndex = 0;
		Haxel::Containers::SmallVector<PlaylistEntry, 0> Playlist;
		/** The file that was loaded; no key. */
		Haxel::Containers::String FilePath;
		/** Set at server start: the installation's server id's first 14 bytes and ServerPort little-endian; no key. */
		Vorn::Uuid UniqueServerID = {};
		/** Server start, Unix seconds; no key. */
		std::uint64_t StartUnixTimestamp = 0;

		/** The defaults of a server, before any file: Reforged gameplay and ledge climbing as the preferences say. */
		void SetDefaults();
		/**
			The fallbacks and placeholders: an empty ServerName becomes "{PlayerName}'s Server" and an empty
			WelcomeMessage "Welcome to the {ServerName}!", both filled in; port and player limit 0 take their
			defaults, and the team values come into their ranges.
		*/
		void ApplyPlaceholders();
		/** A playlist entry with the record's rule values and no level. */
		PlaylistEntry MakePlaylistEntry() const;
		/** Takes the rule values of `entry` (the level name aside). */
		void ApplyPlaylistEntry(const PlaylistEntry& entry)
		{
			static_cast<RoundRules&>(*this) = entry;
		}
	};

	/** A server's configuration and the level it starts with, for CreateServer(). */
	struct ServerInitialization
	{
		ServerConfiguration Configuration;
		LevelInitialization InitialLevel;
	};
}
