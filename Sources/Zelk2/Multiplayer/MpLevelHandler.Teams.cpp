// The teams of the team modes and the bases of capture the flag on the server: the rules of a game
// mode installed with the players dealt into teams again, each player's team told to the peers, the
// bases and flags made for a round, and the team scores and flag states sent to the clients.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/ActorActivationDetails.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Actors/PlayerType.h"
#include "Zelk2/EventType.h"
#include "Zelk2/Multiplayer/IMpGameModeRules.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

#include "Vorn/Base/Random.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The flag state in which a player carries it. */
		constexpr std::uint8_t FlagTaken = 1;
		/** Bases stand behind their flags. */
		constexpr std::int32_t BaseLayer = 460;
		constexpr std::int32_t FlagLayer = 470;
		/** A base stands this far below the point its event or spawn point gives. */
		constexpr float BaseDrop = 32.0f;

		/** A base or a flag of capture the flag: it only stands where it was made; the rules move and read it. */
		class CtfMarker : public Actors::ActorBase
		{
		public:
			bool OnActivated(const Actors::ActorActivationDetails& details) override
			{
				_team = (details.EventParams != nullptr ? details.EventParams[0] : 0);
				SetState(Actors::ActorState::Gravity | Actors::ActorState::BlockedBySolids | Actors::ActorState::ActorCollisions |
					Actors::ActorState::TileCollisions, false);
				return true;
			}

			/** The team whose base or flag this is. */
			std::uint8_t _team = 0;
		};
	}

	Vorn::Colorf MpLevelHandler::GetTeamColor(std::uint8_t team)
	{
		static constexpr Vorn::Colorf Colors[MaxTeamCount] = {
			Vorn::Colorf(0.30f, 0.48f, 0.74f, 1.0f),
			Vorn::Colorf(0.68f, 0.36f, 0.36f, 1.0f),
			Vorn::Colorf(0.34f, 0.48f, 0.32f, 1.0f),
			Vorn::Colorf(0.62f, 0.44f, 0.34f, 1.0f),
		};
		static constexpr Vorn::Colorf Neutral = Vorn::Colorf(0.70f, 0.70f, 0.70f, 1.0f);
		return (team < MaxTeamCount ? Colors[team] : Neutral);
	}

	void MpLevelHandler::ApplyGameModeTeams(MpGameMode mode)
	{
		_gameModeRules = CreateGameModeRules(mode);

		if (mode == MpGameMode::Cooperation) {
			for (Actors::Player* player : _players) {
				if (PeerDescriptor* descriptor = GetPeerDescriptorOf(player)) {
					descriptor->Team = 0;
				}
			}
			return;
		}

		if (!IsTeamGameMode(mode)) {
			for (Actors::Player* player : _players) {
				if (PeerDescriptor* descriptor = GetPeerDescriptorOf(player)) {
					descriptor->Team = std::uint8_t(player->_playerIndex);
				}
			}
			return;
		}

		const std::uint8_t teamCount = GetTeamCount();
		// Every player to be dealt leaves its team first, so that each choice sees only the teams
		// already dealt; a spectator's body and a locked player on a team that still exists stay.
		std::vector<Actors::Player*> toAssign;
		for (Actors::Player* player : _players) {
			PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
			if (descriptor == nullptr || player->_playerType == Actors::PlayerType::Spectator) {
				continue;
			}
			if (!descriptor->IsTeamLocked || descriptor->Team >= teamCount) {
				descriptor->Team = 255;
				toAssign.push_back(player);
			}
		}
		Vorn::Random().Shuffle(Haxel::Containers::ArrayView<Actors::Player*>(toAssign.data(), toAssign.size()));
		for (Actors::Player* player : toAssign) {
			PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
			descriptor->Team = ChooseTeamForPlayer(player, descriptor->PreferredTeam);
		}
		for (Actors::Player* player : _players) {
			SyncPlayerTeam(player);
		}
	}

	std::uint8_t MpLevelHandler::ChooseTeamForPlayer(Actors::Player* player, std::uint8_t requestedTeam)
	{
		const ServerConfiguration* configuration = GetServerConfiguration();
		const MpGameMode mode = (configuration != nullptr ? configuration->GameMode : MpGameMode::None);
		if (mode == MpGameMode::Cooperation) {
			return 0;
		}
		if (!IsTeamGameMode(mode)) {
			return (player != nullptr && player->_playerIndex >= 0 && player->_playerIndex < 255 ? std::uint8_t(player->_playerIndex) : 0);
		}

		const std::uint8_t teamCount = GetTeamCount();
		std::uint32_t counts[MaxTeamCount] = {};
		for (Actors::Player* other : _players) {
			if (other == player || other->_playerType == Actors::PlayerType::Spectator) {
				continue;
			}
			const PeerDescriptor* descriptor = GetPeerDescriptorOf(other);
			if (descriptor != nullptr && descriptor->Team < teamCount) {
				counts[descriptor->Team]++;
			}
		}
		std::uint32_t smallest = counts[0];
		for (std::uint8_t team = 1; team < teamCount; team++) {
			smallest = std::min(smallest, counts[team]);
		}
		std::uint8_t candidates[MaxTeamCount] = {};
		std::uint32_t candidateCount = 0;
		for (std::uint8_t team = 0; team < teamCount; team++) {
			if (counts[team] == smallest) {
				candidates[candidateCount++] = team;
			}
		}
		// The draw is made on every call, whatever was requested, so that the generator advances alike.
		const std::uint8_t pick = candidates[Vorn::Random().Next(0, candidateCount)];

		if (requestedTeam >= teamCount) {
			return pick;
		}
		if (configuration == nullptr || !configuration->AutoBalanceTeams) {
			return requestedTeam;
		}
		return (counts[requestedTeam] - smallest >= configuration->MaxTeamSizeDiff ? pick : requestedTeam);
	}

	void MpLevelHandler::SyncPlayerTeam(Actors::Player* player)
	{
		if (!_isServer || player == nullptr) {
			return;
		}
		player->RefreshColorPalette();
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		if (_isLocalSession || _networkManager == nullptr || descriptor == nullptr) {
			return;
		}
		PacketWriter writer(8);
		writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::Team));
		writer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
		writer.WriteValue<std::uint8_t>(descriptor->Team);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::CreateCtfBases()
	{
		for (CtfTeam& team : _ctfTeams) {
			if (team.Base != nullptr) {
				team.Base->SetState(Actors::ActorState::Destroyed, true);
			}
			if (team.Flag != nullptr) {
				team.Flag->SetState(Actors::ActorState::Destroyed, true);
			}
		}
		_ctfTeams.clear();
		for (std::uint32_t& captures : _teamCaptures) {
			captures = 0;
		}

		const ServerConfiguration* configuration = GetServerConfiguration();
		if (configuration == nullptr || configuration->GameMode != MpGameMode::CaptureTheFlag) {
			return;
		}

		const std::uint8_t teamCount = GetTeamCount();
		Vorn::Vector2f bases[MaxTeamCount];
		bool found[MaxTeamCount] = {};
		if (_eventMap != nullptr) {
			ScanFlagBases(*_eventMap, teamCount, bases, found);
		}

		// The clients learn of bases and flags from the team state, so neither gets a network id.
		_suppressRemoting = true;
		for (std::uint8_t team = 0; team < teamCount; team++) {
			Vorn::Vector2f position = (found[team] ? bases[team] : GetSpawnPoint(Actors::PlayerType::Zelk, team));
			position.Y += BaseDrop;
			const std::uint8_t params[EventParameterSize] = {team};

			Actors::ActorActivationDetails details;
			details.Level = this;
			details.Position = Vorn::Vector3i(ToWhole(position.X), ToWhole(position.Y), BaseLayer);
			details.EventParams = params;
			auto base = std::make_shared<CtfMarker>();
			static_cast<void>(base->Initialize(details));
			AddActor(base);

			details.Position.Z = FlagLayer;
			auto flag = std::make_shared<CtfMarker>();
			static_cast<void>(flag->Initialize(details));
			AddActor(flag);

			CtfTeam record;
			record.Team = team;
			record.HomePosition = position;
			record.DropPosition = position;
			record.Base = std::move(base);
			record.Flag = std::move(flag);
			_ctfTeams.push_back(std::move(record));
		}
		_suppressRemoting = false;

		SyncTeamState();
	}

	void MpLevelHandler::SyncTeamState()
	{
		const ServerConfiguration* configuration = GetServerConfiguration();
		if (!_isServer || configuration == nullptr || !IsTeamGameMode(configuration->GameMode)) {
			return;
		}
		const bool withFlags = (configuration->GameMode == MpGameMode::CaptureTheFlag);

		const std::uint8_t teamCount = GetTeamCount();
		_teamScoresSynced.resize(teamCount);
		for (std::uint8_t team = 0; team < teamCount; team++) {
			_teamScoresSynced[team] = GetTeamScore(team);
		}

		if (withFlags) {
			_ctfFlagStates.resize(teamCount);
			for (std::uint8_t team = 0; team < teamCount; team++) {
				CtfFlagState state;
				state.Team = team;
				for (const CtfTeam& record : _ctfTeams) {
					if (record.Team == team) {
						state.State = record.FlagState;
						state.HomePosition = record.HomePosition;
						state.DropPosition = record.DropPosition;
						state.CarrierID = (record.FlagState == FlagTaken ? std::uint32_t(record.CarrierID) : 0);
						break;
					}
				}
				_ctfFlagStates[team] = state;
			}
		}

		if (_isLocalSession || _networkManager == nullptr) {
			return;
		}
		PacketWriter writer(24 * std::int64_t(teamCount) + 2);
		writer.WriteValue<std::uint8_t>(teamCount);
		for (std::uint32_t score : _teamScoresSynced) {
			writer.WriteVariableUint32(score);
		}
		writer.WriteValue<std::uint8_t>(withFlags ? 1 : 0);
		if (withFlags) {
			for (const CtfFlagState& state : _ctfFlagStates) {
				writer.WriteValue<std::uint8_t>(state.State);
				writer.WriteVariableInt32(ToWhole(state.HomePosition.X));
				writer.WriteVariableInt32(ToWhole(state.HomePosition.Y));
				writer.WriteVariableInt32(ToWhole(state.DropPosition.X));
				writer.WriteVariableInt32(ToWhole(state.DropPosition.Y));
				writer.WriteVariableUint32(state.CarrierID);
			}
		}
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::SyncTeamScores), writer.GetPayload());
	}
}
