/*
 * Prepares the settings record of a multiplayer server. SetDefaults() overwrites the whole record,
 * so it has to run before values are loaded; ApplyPlaceholders() then repairs what the loaded
 * values left empty, zero or out of range. Playlist entries share the RoundRules base with the
 * record, and rules pass between the two by assigning that base.
 */
#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include "Shared/Containers/StringUtils.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	void ServerConfiguration::SetDefaults()
	{
		*this = ServerConfiguration();
		// The record was just reset, so fields not listed here stay zero, false or empty,
		// including the id lists and the playlist.
		MinPlayerCount = 1;
		GameMode = MpGameMode::Cooperation;
		AllowAssetStreaming = true;
		AllowedPlayerTypes = 7;
		IdleKickTimeSecs = -1;
		ReconnectWindowSecs = 300;
		AntiCheatKick = true;
		WebhookEvents = DefaultWebhookEvents;
		ReforgedGameplay = PreferencesCache::EnableReforgedGameplay;
		AllowLedgeClimb = PreferencesCache::EnableReforgedGameplay;
		TeamCount = 2;
		AutoBalanceTeams = true;
		MaxTeamSizeDiff = 1;
		AllowTeamSelection = true;
		ColorizePlayersByTeam = true;
		TotalPlayerPoints = 50;
		InitialPlayerHealth = -1;
		PreGameSecs = 30;
		SpawnInvulnerableSecs = 4;
		TotalKills = 10;
		TotalLaps = 3;
		OvertimeSecs = 60;
		EnableSpectate = true;
		EnableFreeCamera = true;
		AllowJoinDuringRound = true;
		PlaylistIndex = -1;
	}

	void ServerConfiguration::ApplyPlaceholders()
	{
		if (ServerName.empty()) {
			ServerName = "{PlayerName}'s Server";
		}
		if (WelcomeMessage.empty()) {
			WelcomeMessage = "Welcome to the {ServerName}!";
		}
		if (ServerPort == 0) {
			ServerPort = DefaultServerPort;
		}
		if (MaxPlayerCount == 0) {
			MaxPlayerCount = DefaultMaxPlayerCount;
		}
		// Clamps to 2 … 4: a count of 0 becomes 2, and 9 becomes 4.
		TeamCount = (TeamCount < 2 ? 2 : (TeamCount > 4 ? 4 : TeamCount));
		if (MaxTeamSizeDiff == 0) {
			MaxTeamSizeDiff = 1;
		}

		String playerName = PreferencesCache::GetDefaultPlayerName();
		if (playerName.empty()) {
			playerName = "Unknown";
		}
		// The name is completed before the message that embeds it. With no player name, the
		// defaults give "Welcome to the Unknown's Server!".
		ServerName = Haxel::Containers::StringUtils::replaceAll(ServerName, "{PlayerName}", playerName);
		WelcomeMessage = Haxel::Containers::StringUtils::replaceAll(WelcomeMessage, "{PlayerName}", playerName);
		WelcomeMessage = Haxel::Containers::StringUtils::replaceAll(WelcomeMessage, "{ServerName}", ServerName);
	}

	String PlaylistEntry::GetFullLevelName() const
	{
		return (StringView(LevelName).contains('/') ? LevelName : String::concatenate(StringView("unknown/"), StringView(LevelName)));
	}

	PlaylistEntry ServerConfiguration::MakePlaylistEntry() const
	{
		PlaylistEntry entry;
		static_cast<RoundRules&>(entry) = *this;
		return entry;
	}
}
