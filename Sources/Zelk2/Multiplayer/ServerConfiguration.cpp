#include "Zelk2/Multiplayer/ServerConfiguration.h"

#include "Shared/Containers/StringUtils.h"
#include "Zelk2/PreferencesCache.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The rule values a playlist entry and the record share, copied either way. */
		template<class From, class To>
		void copyRuleValues(const From& from, To& to)
		{
			to.GameMode = from.GameMode;
			to.ReforgedGameplay = from.ReforgedGameplay;
			to.AllowLedgeClimb = from.AllowLedgeClimb;
			to.TeamCount = from.TeamCount;
			to.AutoBalanceTeams = from.AutoBalanceTeams;
			to.AllowTeamSelection = from.AllowTeamSelection;
			to.FriendlyFire = from.FriendlyFire;
			to.Elimination = from.Elimination;
			to.InitialPlayerHealth = from.InitialPlayerHealth;
			to.MaxGameTimeSecs = from.MaxGameTimeSecs;
			to.PreGameSecs = from.PreGameSecs;
			to.SpawnInvulnerableSecs = from.SpawnInvulnerableSecs;
			to.TotalKills = from.TotalKills;
			to.TotalLaps = from.TotalLaps;
			to.TotalTreasureCollected = from.TotalTreasureCollected;
			to.OvertimeSecs = from.OvertimeSecs;
			to.PlayerStacking = from.PlayerStacking;
			to.AllowMinimap = from.AllowMinimap;
			to.ColorizePlayersByTeam = from.ColorizePlayersByTeam;
		}
	}

	void ServerConfiguration::SetDefaults()
	{
		*this = ServerConfiguration();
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
		TeamCount = (TeamCount < 2 ? 2 : (TeamCount > 4 ? 4 : TeamCount));
		if (MaxTeamSizeDiff == 0) {
			MaxTeamSizeDiff = 1;
		}

		String playerName = PreferencesCache::GetDefaultPlayerName();
		if (playerName.empty()) {
			playerName = "Unknown";
		}
		ServerName = Haxel::Containers::StringUtils::replaceAll(ServerName, "{PlayerName}", playerName);
		WelcomeMessage = Haxel::Containers::StringUtils::replaceAll(WelcomeMessage, "{PlayerName}", playerName);
		WelcomeMessage = Haxel::Containers::StringUtils::replaceAll(WelcomeMessage, "{ServerName}", ServerName);
	}

	PlaylistEntry ServerConfiguration::MakePlaylistEntry() const
	{
		PlaylistEntry entry;
		copyRuleValues(*this, entry);
		return entry;
	}

	void ServerConfiguration::ApplyPlaylistEntry(const PlaylistEntry& entry)
	{
		copyRuleValues(entry, *this);
	}
}
