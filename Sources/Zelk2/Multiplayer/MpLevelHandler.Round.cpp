// What the frame loop asks of a round besides its own steps: the level state told to the peers, the
// poll's end, and the round's operations that are still their least form (the round end, the
// standings, the peers' synchronisation and the scoreboard replace them).

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/I18n.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** Poll kinds. */
		constexpr std::uint8_t PollRestartPlaylist = 1;
		constexpr std::uint8_t PollResetPoints = 2;
		constexpr std::uint8_t PollSkipLevel = 3;
		constexpr std::uint32_t MinPollVoters = 3;
	}

	void MpLevelHandler::SendLevelStateToAll()
	{
		if (_isLocalSession || _networkManager == nullptr) {
			return;
		}
		const std::int32_t state = _levelState.load(std::memory_order_relaxed);
		PacketWriter writer(7);
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::LevelState));
		writer.WriteValue<std::uint8_t>(std::uint8_t(state));
		// A time limit of days in hundredths does not fit 32 bits: it is sent as the largest value.
		// While players are missing the value is how many, else the time left.
		writer.WriteVariableInt32(state == LevelState::WaitingForPlayers ? _missingPlayerCount : ToCenti(_gameTimeLeft));
		// A peer that has loaded the level follows the countdown already, before it is synchronised.
		_networkManager->SendToFiltered(IsPeerLevelLoaded(), NetworkChannel::Main, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::EndActivePoll()
	{
		const std::uint8_t poll = _activePoll;
		_activePoll = 0;
		if (_networkManager == nullptr) {
			return;
		}
		std::uint32_t voters = 0;
		std::uint32_t yes = 0;
		for (auto& [peer, descriptor] : _networkManager->GetPeers()) {
			voters++;
			if (descriptor != nullptr && descriptor->VotedYes) {
				yes++;
			}
		}
		if (voters < MinPollVoters || yes < (2 * voters) / 3) {
			SendMessageToAll(Vorn::I18n::Get().GetTranslation("Not enough votes to pass the poll"), true);
			return;
		}
		SendMessageToAll(Vorn::I18n::Get().GetTranslation("Poll accepted, the majority of players voted yes"), true);
		switch (poll) {
			case PollRestartPlaylist: static_cast<void>(RestartPlaylist()); break;
			case PollResetPoints: ResetPoints(); break;
			case PollSkipLevel: AdvancePlaylist(); break;
			default: break;
		}
	}

	void MpLevelHandler::SetPlayersCanMove(bool canMove)
	{
		_playersCanMove = canMove;
	}

	void MpLevelHandler::ResetPoints()
	{
		if (_networkManager == nullptr) {
			return;
		}
		for (auto& [peer, descriptor] : _networkManager->GetPeers()) {
			if (descriptor != nullptr) {
				descriptor->Points = 0;
			}
		}
	}

	void MpLevelHandler::ResetRoundState() {}

	void MpLevelHandler::RollbackToCheckpoint() {}

	void MpLevelHandler::CheckRoundEnd() {}

	void MpLevelHandler::CalculatePositionsInRound(bool forceSend)
	{
		static_cast<void>(forceSend);
	}

	void MpLevelHandler::SyncScoreboard() {}

	void MpLevelHandler::UpdateClientFlagStates() {}
}
