// The server's game mode and level rules: switching the mode with a new countdown, the automatic
// treasure target, the rules and round state told to the peers, and the playlist's entries.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/UI/Multiplayer/MpHUD.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <utility>

namespace Zelk2::Multiplayer
{
	namespace
	{
		// The flag byte of the game rules.
		constexpr std::uint8_t ReforgedRule = 0x01;
		constexpr std::uint8_t LedgeClimbRule = 0x02;
		constexpr std::uint8_t EliminationRule = 0x04;
		constexpr std::uint8_t SpectateRule = 0x08;
		constexpr std::uint8_t PlayerStackingRule = 0x10;
		constexpr std::uint8_t TeamSelectionRule = 0x20;
		constexpr std::uint8_t FriendlyFireRule = 0x40;
		constexpr std::uint8_t AutoBalanceRule = 0x80;

		/** Treasure targets are shared as if at least this many players hunted. */
		constexpr std::int64_t LeastTreasureHunters = 3;
		/** A target is a multiple of this, and below TreasureFloor only when the level holds less. */
		constexpr std::int64_t TreasureStep = 5;
		constexpr std::int64_t TreasureFloor = 20;

		/** The widest var-int32 or var-uint32. */
		constexpr std::int64_t MaxVariableSize = 5;
		/** Countdown step the HUD shows when a round restarts. */
		constexpr std::int32_t FirstCountdownStep = 3;

		bool isTreasureMode(MpGameMode mode) noexcept
		{
			return (mode == MpGameMode::TreasureHunt || mode == MpGameMode::TeamTreasureHunt);
		}
	}

	bool MpLevelHandler::IsPlayerStackingOn(const ServerConfiguration& configuration) noexcept
	{
		return (configuration.PlayerStacking.IsSet ? configuration.PlayerStacking.Value : configuration.GameMode == MpGameMode::Cooperation);
	}

	bool MpLevelHandler::IsMinimapAllowed(const ServerConfiguration& configuration) noexcept
	{
		if (configuration.AllowMinimap.IsSet) {
			return configuration.AllowMinimap.Value;
		}
		const MpGameMode mode = configuration.GameMode;
		return (mode == MpGameMode::Race || mode == MpGameMode::TeamRace || mode == MpGameMode::Cooperation);
	}

	std::int32_t MpLevelHandler::GetAutoTreasureTarget(std::int32_t totalTreasure, std::uint32_t playerCount) noexcept
	{
		const std::int64_t total = std::max<std::int64_t>(totalTreasure, 0);
		const std::int64_t hunters = std::max<std::int64_t>(playerCount, LeastTreasureHunters);
		const std::int64_t share = (total * 8) / (hunters * 10);
		// To the nearest multiple of the step; a share is never negative and never halfway between two.
		std::int64_t target = TreasureStep * ((share + TreasureStep / 2) / TreasureStep);
		if (target < TreasureFloor) {
			target = std::min(total, TreasureFloor);
		}
		return std::int32_t(target);
	}

	std::uint8_t MpLevelHandler::GetGameRulesFlags(const ServerConfiguration& configuration) const noexcept
	{
		std::uint8_t flags = 0;
		flags |= (_isReforged ? ReforgedRule : 0);
		flags |= (configuration.AllowLedgeClimb ? LedgeClimbRule : 0);
		flags |= (configuration.Elimination ? EliminationRule : 0);
		flags |= (configuration.EnableSpectate ? SpectateRule : 0);
		flags |= (IsPlayerStackingOn(configuration) ? PlayerStackingRule : 0);
		flags |= (configuration.AllowTeamSelection ? TeamSelectionRule : 0);
		flags |= (configuration.FriendlyFire ? FriendlyFireRule : 0);
		flags |= (configuration.AutoBalanceTeams ? AutoBalanceRule : 0);
		return flags;
	}

	void MpLevelHandler::WriteMinimapTrack(PacketWriter& writer, bool withTrack) const
	{
		writer.WriteVariableInt32(_raceTrackBounds[0].X);
		writer.WriteVariableInt32(_raceTrackBounds[0].Y);
		writer.WriteVariableInt32(_raceTrackBounds[1].X);
		writer.WriteVariableInt32(_raceTrackBounds[1].Y);
		if (!withTrack) {
			// The bounds alone frame the level on the minimap; the lists are empty.
			writer.WriteVariableUint32(0);
			writer.WriteVariableUint32(0);
			return;
		}
		writer.WriteVariableUint32(std::uint32_t(_raceCheckpoints.size()));
		for (const RaceCheckpoint& checkpoint : _raceCheckpoints) {
			writer.WriteVariableInt32(checkpoint.TileX);
			writer.WriteVariableInt32(checkpoint.TileY);
			writer.WriteVariableUint32(checkpoint.Order);
			writer.WriteValue<std::uint8_t>(checkpoint.Group);
		}
		writer.WriteVariableUint32(std::uint32_t(_raceTrackMarkers.size()));
		for (const Vorn::Vector2i& marker : _raceTrackMarkers) {
			writer.WriteVariableInt32(marker.X);
			writer.WriteVariableInt32(marker.Y);
		}
	}

	bool MpLevelHandler::SetGameMode(MpGameMode mode)
	{
		LOGI("Game mode set to {}", GetGameModeName(mode));
		ServerConfiguration* configuration = GetServerConfiguration();
		if (configuration == nullptr) {
			return true;
		}
		configuration->GameMode = mode;
		ApplyGameModeTeams(mode);
		if (_isServer) {
			ApplyLevelRules();
		}

		const bool minimapAllowed = IsMinimapAllowed(*configuration);
		if (IsRaceGameMode(mode) || minimapAllowed) {
			ConsolidateOrderedRaceCheckpoints();
		}
		if (!_isLocalSession && _networkManager != nullptr) {
			std::int64_t capacity = 6 * MaxVariableSize;
			if (minimapAllowed) {
				capacity += std::int64_t(_raceCheckpoints.size()) * (3 * MaxVariableSize + 1) + std::int64_t(_raceTrackMarkers.size()) * (2 * MaxVariableSize);
			}
			PacketWriter writer(capacity);
			WriteMinimapTrack(writer, minimapAllowed);
			_networkManager->SendToFiltered(IsPeerConnected(), NetworkChannel::Main, std::uint8_t(ServerPacketType::SyncMinimapTrack), writer.GetPayload());
		}

		// The flags and bases of an earlier capture-the-flag game go; a new one makes its own with the round.
		if (mode != MpGameMode::CaptureTheFlag) {
			CreateCtfBases();
		}
		if (mode == MpGameMode::Cooperation) {
			// Cooperation plays on without a countdown.
			return true;
		}

		_gameTimeLeft = CountdownStepFrames;
		_levelState.store(LevelState::CountdownThree, std::memory_order_relaxed);
		SetPlayersCanMove(false);
		ResetPlayersToSpawnPoints();
		ResetRoundState();
		if (auto* hud = static_cast<UI::Multiplayer::MpHUD*>(_hud.get())) {
			hud->ShowCountdown(FirstCountdownStep);
		}
		if (!_isLocalSession) {
			SendLevelStateToAll();
		}
		return true;
	}

	bool MpLevelHandler::ApplyLevelRules()
	{
		ServerConfiguration* configuration = GetServerConfiguration();
		if (configuration == nullptr) {
			return true;
		}
		if (_autoTotalTreasure && isTreasureMode(configuration->GameMode) && !_players.empty()) {
			configuration->TotalTreasureCollected = GetAutoTreasureTarget(_totalTreasureInLevel, std::uint32_t(_players.size()));
		}

		if (!_isLocalSession && _networkManager != nullptr) {
			const std::uint8_t flags = GetGameRulesFlags(*configuration);
			const std::uint8_t teamCount = GetTeamCount();
			// A copy: the sends must not run under the map's lock.
			for (const auto& [peer, descriptor] : PacketHandling::CopyPeers(*_networkManager)) {
				// The host's own players have no connection; a peer still loading gets the rules when it is synchronised.
				if (descriptor == nullptr || peer.IsEmpty() || descriptor->LevelState.load(std::memory_order_acquire) <= PeerDescriptor::LevelLoaded) {
					continue;
				}
				// Each peer's own packet: it carries the peer's team.
				PacketWriter writer(7 + 5 * MaxVariableSize);
				writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Rules));
				writer.WriteValue<std::uint8_t>(flags);
				writer.WriteValue<std::uint8_t>(std::uint8_t(configuration->GameMode));
				writer.WriteValue<std::uint8_t>(teamCount);
				writer.WriteValue<std::uint8_t>(descriptor->Team);
				writer.WriteValue<std::uint8_t>(configuration->AllowedPlayerTypes);
				writer.WriteVariableInt32(configuration->InitialPlayerHealth);
				writer.WriteVariableUint32(std::uint32_t(configuration->MaxGameTimeSecs));
				writer.WriteVariableUint32(std::uint32_t(configuration->TotalKills));
				writer.WriteVariableUint32(std::uint32_t(configuration->TotalLaps));
				writer.WriteVariableUint32(std::uint32_t(configuration->TotalTreasureCollected));
				writer.WriteValue<std::uint8_t>(std::uint8_t(configuration->ColorizePlayersByTeam ? 1 : 0));
				_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
			}
		}

		SyncTeamState();
		return true;
	}

	bool MpLevelHandler::ApplyPlaylistEntry()
	{
		if (_networkManager == nullptr) {
			return false;
		}
		ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		if (configuration.PlaylistIndex < 0 || std::size_t(configuration.PlaylistIndex) >= configuration.Playlist.size()) {
			return false;
		}
		const PlaylistEntry entry = configuration.Playlist[std::size_t(configuration.PlaylistIndex)];

		// The entry's rules hold from now on; its game mode only with its level or through the mode change.
		const MpGameMode runningMode = configuration.GameMode;
		configuration.ApplyPlaylistEntry(entry);
		configuration.GameMode = runningMode;
		_autoTotalTreasure = (entry.TotalTreasureCollected == 0);

		// The level runs under its full name: a bare entry name is compared as it would be loaded.
		const Haxel::Containers::String levelName = entry.GetFullLevelName();
		if (Haxel::Containers::StringView(levelName) == Haxel::Containers::StringView(_levelFileName)) {
			if (_isServer) {
				static_cast<void>(SetGameMode(entry.GameMode));
			}
			return true;
		}

		if (!LevelFileExists(levelName)) {
			LOGW("Cannot find level \"{}\" of the playlist", levelName);
			return false;
		}
		LevelInitialization levelInit;
		PrepareNextLevel(levelInit);
		levelInit.LevelName = levelName;
		levelInit.IsReforged = configuration.ReforgedGameplay;
		levelInit.LastExitType = std::uint8_t(ExitType::Normal);
		configuration.GameMode = entry.GameMode;
		// This entry is the one a pending playlist change waited for.
		_playlistLevelPending = false;
		HandleLevelChange(std::move(levelInit));
		return true;
	}
}
