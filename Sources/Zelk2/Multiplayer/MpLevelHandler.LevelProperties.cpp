// A client takes the level's shared state from the server: the round state, the game rules, texts,
// music, the boss bar, the weather and overtime. Everything is read on the network thread and applied
// on the main thread, in arrival order, where the rules, the HUD and the level read it.

#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Shared/Base/Log.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/Multiplayer/IMpGameModeRules.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketReader.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/UI/Multiplayer/MpHUD.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::Multiplayer
{
	namespace
	{
		// The bits of the game rules' flags byte.
		constexpr std::uint8_t RuleReforgedGameplay = 0x01;
		constexpr std::uint8_t RuleAllowLedgeClimb = 0x02;
		constexpr std::uint8_t RuleElimination = 0x04;
		constexpr std::uint8_t RuleEnableSpectate = 0x08;
		constexpr std::uint8_t RulePlayerStacking = 0x10;
		constexpr std::uint8_t RuleAllowTeamSelection = 0x20;
		constexpr std::uint8_t RuleFriendlyFire = 0x40;
		constexpr std::uint8_t RuleAutoBalanceTeams = 0x80;

		// The bits of the music's flags byte.
		constexpr std::uint8_t MusicSetDefault = 0x01;
		constexpr std::uint8_t MusicForceReload = 0x02;

		/** A count the server sends unsigned, for a configuration that keeps it signed: never negative. */
		std::int32_t ToCount(std::uint32_t value) noexcept
		{
			return std::int32_t(std::min<std::uint32_t>(value, std::uint32_t(std::numeric_limits<std::int32_t>::max())));
		}

		enum class BoundedText
		{
			Read,
			TooLong,
			Missing,
		};

		/**
			A var-uint32 length of at most `bound` and that many bytes. A longer length is refused before
			anything of it is read; the reader stays where it was unless the text is read.
		*/
		BoundedText readBoundedText(PacketReader& reader, std::uint32_t bound, StringView& text)
		{
			PacketReader lengthReader = reader;
			std::uint32_t length = 0;
			if (!lengthReader.ReadVariable(length)) {
				return BoundedText::Missing;
			}
			if (length > bound) {
				return BoundedText::TooLong;
			}
			return (reader.ReadText<std::uint32_t>(text) ? BoundedText::Read : BoundedText::Missing);
		}

		bool readGameRules(PacketReader& reader, MpLevelHandler::ReceivedGameRules& rules)
		{
			std::uint8_t mode = 0;
			std::uint8_t colorize = 0;
			std::uint32_t maxGameTime = 0;
			std::uint32_t totalKills = 0;
			std::uint32_t totalLaps = 0;
			std::uint32_t totalTreasure = 0;
			if (!reader.ReadValue(rules.Flags) || !reader.ReadValue(mode) || !reader.ReadValue(rules.TeamCount) || !reader.ReadValue(rules.OwnTeam) ||
				!reader.ReadValue(rules.AllowedPlayerTypes) || !reader.ReadVariableSigned(rules.InitialPlayerHealth) || !reader.ReadVariable(maxGameTime) ||
				!reader.ReadVariable(totalKills) || !reader.ReadVariable(totalLaps) || !reader.ReadVariable(totalTreasure) || !reader.ReadValue(colorize)) {
				return false;
			}
			rules.GameMode = MpGameMode(mode);
			rules.MaxGameTimeSecs = ToCount(maxGameTime);
			rules.TotalKills = ToCount(totalKills);
			rules.TotalLaps = ToCount(totalLaps);
			rules.TotalTreasureCollected = ToCount(totalTreasure);
			rules.ColorizePlayersByTeam = (colorize != 0);
			return true;
		}
	}

	bool MpLevelHandler::HandleServerPacketLevelSetProperty(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		PacketReader reader(data);
		std::uint8_t kind = 0;
		if (!reader.ReadValue(kind)) {
			return true;
		}
		switch (LevelPropertyType(kind)) {
			case LevelPropertyType::LevelState: {
				std::uint8_t state = 0;
				std::int32_t value = 0;
				if (!reader.ReadValue(state) || !reader.ReadVariableSigned(value)) {
					PacketHandling::LogMalformed(ServerPacketType::LevelSetProperty);
					break;
				}
				InvokeAsync([this, state, value]() { ApplyRoundState(state, value); });
				break;
			}
			case LevelPropertyType::Rules: {
				ReceivedGameRules rules;
				if (!readGameRules(reader, rules)) {
					PacketHandling::LogMalformed(ServerPacketType::LevelSetProperty);
					break;
				}
				InvokeAsync([this, rules]() { ApplyGameRules(rules); });
				break;
			}
			case LevelPropertyType::LevelText: {
				std::uint32_t textId = 0;
				StringView text;
				if (!reader.ReadVariable(textId)) {
					PacketHandling::LogMalformed(ServerPacketType::LevelSetProperty);
					break;
				}
				const BoundedText read = readBoundedText(reader, LevelPackets::MaxLevelTextLength, text);
				if (read != BoundedText::Read) {
					LOGW("[MP] ServerPacketType::LevelSetProperty::LevelText - Malformed packet");
					break;
				}
				// A level holds at most 255 texts: a larger id would only grow the table for nothing any event reads.
				if (textId > MaxLevelTextId) {
					break;
				}
				InvokeAsync([this, textId, value = String(text)]() { LevelHandler::OverrideLevelText(textId, value); });
				break;
			}
			case LevelPropertyType::Music: {
				std::uint8_t flags = 0;
				StringView path;
				if (!reader.ReadValue(flags) || readBoundedText(reader, LevelPackets::MaxAssetPathLength, path) != BoundedText::Read) {
					LOGW("[MP] ServerPacketType::LevelSetProperty::Music - Malformed packet");
					break;
				}
				// The path names a file of the client's content: one that could leave it plays nothing.
				if (!IsSafeContentName(path)) {
					LOGW("[MP] ServerPacketType::LevelSetProperty::Music - The path leaves the content folders");
					break;
				}
				InvokeAsync([this, flags, value = String(path)]() {
					static_cast<void>(LevelHandler::BeginPlayMusic(value, (flags & MusicSetDefault) != 0, (flags & MusicForceReload) != 0));
				});
				break;
			}
			case LevelPropertyType::BossHealth: {
				std::int32_t health = 0;
				std::int32_t maxHealth = 0;
				if (!reader.ReadVariableSigned(health) || !reader.ReadVariableSigned(maxHealth)) {
					PacketHandling::LogMalformed(ServerPacketType::LevelSetProperty);
					break;
				}
				InvokeAsync([this, health, maxHealth]() {
					_bossHealth = health;
					_bossMaxHealth = maxHealth;
				});
				break;
			}
			case LevelPropertyType::Weather: {
				std::uint8_t type = 0;
				std::uint8_t intensity = 0;
				if (!reader.ReadValue(type) || !reader.ReadValue(intensity)) {
					PacketHandling::LogMalformed(ServerPacketType::LevelSetProperty);
					break;
				}
				// The level's own setter: a client's weather is the server's and goes to nobody.
				InvokeAsync([this, type, intensity]() { LevelHandler::SetWeather(WeatherType(type), intensity); });
				break;
			}
			case LevelPropertyType::Overtime: {
				std::int32_t value = 0;
				if (!reader.ReadVariableSigned(value)) {
					PacketHandling::LogMalformed(ServerPacketType::LevelSetProperty);
					break;
				}
				InvokeAsync([this, value]() {
					_overtimeTimeLeft = FromCenti(value);
					_isOvertime = (_overtimeTimeLeft > 0.0f);
				});
				break;
			}
			default: break;
		}
		return true;
	}

	void MpLevelHandler::ApplyRoundState(std::int32_t state, std::int32_t value)
	{
		_levelState.store(state, std::memory_order_relaxed);
		_gameTimeLeft = FromCenti(value);
		// The results of the round that ended stay on screen until the next round moves on.
		if (state == LevelState::RoundEnded) {
			return;
		}
		_roundResults.clear();
		_isOvertime = false;
		_overtimeTimeLeft = 0.0f;

		// The level made its HUD itself, as a multiplayer one.
		UI::Multiplayer::MpHUD* hud = static_cast<UI::Multiplayer::MpHUD*>(_hud.get());
		switch (state) {
			case LevelState::WaitingForPlayers: _missingPlayerCount = value; break;
			case LevelState::CountdownThree:
				if (hud != nullptr) {
					hud->ShowCountdown(3);
				}
				LOGI("Starting round...");
				break;
			case LevelState::CountdownTwo:
				if (hud != nullptr) {
					hud->ShowCountdown(2);
				}
				break;
			case LevelState::CountdownOne:
				if (hud != nullptr) {
					hud->ShowCountdown(1);
				}
				break;
			case LevelState::RoundRunning: {
				// Cooperation has no countdown: its round runs from the start, without a "Go!".
				const ServerConfiguration* configuration = GetServerConfiguration();
				const bool cooperation = (configuration != nullptr && configuration->GameMode == MpGameMode::Cooperation);
				if (hud != nullptr && !cooperation) {
					hud->ShowCountdown(0);
				}
				break;
			}
			default: break;
		}
	}

	void MpLevelHandler::ApplyGameRules(const ReceivedGameRules& rules)
	{
		// First what the rule object, the HUD and the colours read: the configuration copy, the rule set
		// and the own team. Written here rather than on the network thread, where they would change
		// under the main thread's readers.
		if (ServerConfiguration* configuration = GetServerConfiguration()) {
			configuration->GameMode = rules.GameMode;
			// Team arrays hold at most four teams; no server sends more.
			configuration->TeamCount = std::uint8_t(std::min<std::uint32_t>(rules.TeamCount, MaxTeamCount));
			configuration->AllowedPlayerTypes = rules.AllowedPlayerTypes;
			configuration->InitialPlayerHealth = rules.InitialPlayerHealth;
			configuration->MaxGameTimeSecs = rules.MaxGameTimeSecs;
			configuration->TotalKills = rules.TotalKills;
			configuration->TotalLaps = rules.TotalLaps;
			configuration->TotalTreasureCollected = rules.TotalTreasureCollected;
			configuration->ColorizePlayersByTeam = rules.ColorizePlayersByTeam;
			configuration->ReforgedGameplay = ((rules.Flags & RuleReforgedGameplay) != 0);
			configuration->AllowLedgeClimb = ((rules.Flags & RuleAllowLedgeClimb) != 0);
			configuration->Elimination = ((rules.Flags & RuleElimination) != 0);
			configuration->EnableSpectate = ((rules.Flags & RuleEnableSpectate) != 0);
			// The server's word on stacking is given, whichever it is: the mode's default no longer applies.
			configuration->PlayerStacking.Set((rules.Flags & RulePlayerStacking) != 0);
			configuration->AllowTeamSelection = ((rules.Flags & RuleAllowTeamSelection) != 0);
			configuration->FriendlyFire = ((rules.Flags & RuleFriendlyFire) != 0);
			configuration->AutoBalanceTeams = ((rules.Flags & RuleAutoBalanceTeams) != 0);
		}
		_isReforged = ((rules.Flags & RuleReforgedGameplay) != 0);
		if (_networkManager != nullptr) {
			// Made when the own player has not come yet, so that it finds its team when it does.
			if (const std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetOrCreateLocalPeerDescriptor(0)) {
				descriptor->Team = rules.OwnTeam;
			}
		}

		_gameModeRules = CreateGameModeRules(rules.GameMode);
		for (Actors::Player* player : _players) {
			player->RefreshColorPalette();
		}

		// The network thread adds remote players meanwhile: the walk goes over a copy, and the recolouring,
		// which takes the lock itself, outside it.
		struct Recolouring
		{
			std::uint32_t ActorId;
			std::uint32_t Colors;
			std::uint8_t Team;
		};
		Haxel::Containers::SmallVector<Recolouring, 0> recolourings;
		{
			Vorn::SpinLock::Guard guard(_lock);
			recolourings.reserve(_remotePlayers.size());
			for (const auto& [actorId, info] : _remotePlayers) {
				recolourings.push_back(Recolouring{actorId, info.Colors, info.Team});
			}
		}
		for (const Recolouring& entry : recolourings) {
			ApplyTeamColorToRemotePlayer(entry.ActorId, entry.Colors, entry.Team);
		}
	}
}
