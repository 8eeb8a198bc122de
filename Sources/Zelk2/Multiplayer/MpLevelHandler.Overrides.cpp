// The level's own operations as the server's rules have them in a multiplayer game: who may cheat,
// what the players carry into the next level, who may stand on whom, who activates the level's
// events, what the clients see while the host has a menu open, the team scores, and the end of a
// sound that plays on a client's mirror. Main thread.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"

#include <algorithm>
#include <cstdint>
#include <limits>

using Zelk2::Actors::Player;

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The least overlap of two players' boxes, seen from either side, for one to stand on the other. */
		constexpr float StackOverlap = 4.0f;
		/** How far a player's feet may be from another player's head, above or below, to land on it. */
		constexpr float StackReach = 6.0f;
		/** A player rising faster than this, in pixels a frame, lands on nobody. */
		constexpr float StackRisingSpeed = -0.1f;
	}

	bool MpLevelHandler::AreCheatsAllowed(Player* player)
	{
		if (!_isServer) {
			return false;
		}
		const ServerConfiguration* configuration = GetServerConfiguration();
		if (!(configuration != nullptr && configuration->AllowCheats) && !PreferencesCache::AllowCheats) {
			return false;
		}
		if (player == nullptr) {
			return true;
		}
		const bool cooperation = (configuration != nullptr && configuration->GameMode == MpGameMode::Cooperation);
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		if (descriptor == nullptr) {
			return cooperation;
		}
		// The host's own players and the administrators cheat where the server allows it at all.
		if (descriptor->RemotePeer.IsEmpty() || descriptor->IsAdmin) {
			return true;
		}
		return cooperation;
	}

	std::uint32_t MpLevelHandler::GetTeamScore(std::uint8_t team)
	{
		const ServerConfiguration* configuration = GetServerConfiguration();
		const MpGameMode mode = (configuration != nullptr ? configuration->GameMode : MpGameMode::None);
		switch (mode) {
			case MpGameMode::CaptureTheFlag: return (team < MaxTeamCount ? _teamCaptures[team] : 0);
			case MpGameMode::TeamBattle: return (team < MaxTeamCount ? _teamKills[team] : 0);
			default: break;
		}

		std::uint64_t score = 0;
		for (Player* player : _players) {
			const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
			// A racer that finished and watches the rest still counts for its team.
			if (descriptor == nullptr || descriptor->Team != team || (descriptor->SpectateState != 0 && descriptor->FinishedPosition == 0)) {
				continue;
			}
			switch (mode) {
				case MpGameMode::TeamRace: score += descriptor->Laps; break;
				case MpGameMode::TeamTreasureHunt: score += descriptor->TreasureCollected; break;
				default: score += descriptor->Kills; break;
			}
		}
		return std::uint32_t(std::min<std::uint64_t>(score, std::numeric_limits<std::uint32_t>::max()));
	}

	void MpLevelHandler::PrepareNextLevel(LevelInitialization& levelInit)
	{
		LevelHandler::PrepareNextLevel(levelInit);
		if (!_isServer) {
			return;
		}

		// The records are the host's players by their index; nobody else is carried through them.
		for (PlayerCarryOver& carryOver : levelInit.PlayerCarryOvers) {
			carryOver = PlayerCarryOver();
		}
		for (Player* player : _players) {
			PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
			if (descriptor == nullptr) {
				continue;
			}
			if (!descriptor->RemotePeer.IsEmpty()) {
				// The peer's next player takes it over when it is made in the next level.
				descriptor->CarryOver = player->PrepareLevelCarryOver();
				descriptor->HasProgression = true;
				continue;
			}
			const std::int32_t index = player->_playerIndex;
			if (index < 0 || index >= LevelInitialization::MaxPlayerCount) {
				continue;
			}
			PlayerCarryOver carryOver = player->PrepareLevelCarryOver();
			if (carryOver.Type == std::uint8_t(Actors::PlayerType::Spectator)) {
				// A spectator's body is no character: it enters the next level as the one it would play.
				const std::uint8_t preferred = descriptor->PreferredPlayerType;
				carryOver.Type = (preferred >= std::uint8_t(Actors::PlayerType::Zelk) && preferred <= std::uint8_t(Actors::PlayerType::Ivra)
									  ? preferred
									  : std::uint8_t(Actors::PlayerType::Zelk));
			}
			levelInit.PlayerCarryOvers[index] = carryOver;
		}
	}

	Player* MpLevelHandler::FindPlayerToStandOn(Player* player, float timeMult)
	{
		const ServerConfiguration* configuration = GetServerConfiguration();
		if (configuration == nullptr || player == nullptr) {
			return nullptr;
		}
		if (!IsPlayerStackingOn(*configuration)) {
			return nullptr;
		}
		const float speedY = player->_velocity.Y;
		if (speedY < StackRisingSpeed) {
			return nullptr;
		}
		const Vorn::AABBf& self = player->_hitbox;
		const float predictedBottom = self.B + speedY * timeMult;
		// The other player's head is measured with this player's box: the two characters may differ.
		const float headOffset = self.T - player->_position.Y;
		const auto landsOn = [&](const Actors::ActorBase& other) {
			const Vorn::AABBf& box = other._hitbox;
			if (self.R - box.L < StackOverlap || box.R - self.L < StackOverlap) {
				return false;
			}
			const float top = other._position.Y + headOffset;
			return self.B <= top + StackReach && predictedBottom >= top - StackReach;
		};

		if (_isServer) {
			for (Player* other : _players) {
				if (other == player) {
					continue;
				}
				const PeerDescriptor* descriptor = GetPeerDescriptorOf(other);
				if (descriptor != nullptr && descriptor->SpectateState != 0) {
					continue;
				}
				if (landsOn(*other)) {
					return other;
				}
			}
			return nullptr;
		}

		// The network thread adds and removes mirrors under the same lock.
		Vorn::SpinLock::Guard guard(_lock);
		for (const auto& [id, actor] : _remoteActors) {
			if (actor == nullptr || !_remotePlayers.contains(id)) {
				continue;
			}
			// Only a mirror that is a player can carry one: any other actor is never handed out as one.
			Player* other = static_cast<Player*>(actor->CastTo(Player::TypeId));
			if (other == nullptr || other == player) {
				continue;
			}
			if (landsOn(*other)) {
				return other;
			}
		}
		return nullptr;
	}

	void MpLevelHandler::UpdateActiveRegion(float timeMult)
	{
		if (_isServer) {
			LevelHandler::UpdateActiveRegion(timeMult);
		}
	}

	void MpLevelHandler::PauseGame()
	{
		LevelHandler::PauseGame();
		SendLocalPlayersInMenu(true);
	}

	void MpLevelHandler::ResumeGame()
	{
		LevelHandler::ResumeGame();
		SendLocalPlayersInMenu(false);
	}

	void MpLevelHandler::ShowConsole()
	{
		LevelHandler::ShowConsole();
		SendLocalPlayersInMenu(true);
	}

	void MpLevelHandler::HideConsole()
	{
		LevelHandler::HideConsole();
		SendLocalPlayersInMenu(false);
	}

	void MpLevelHandler::SendLocalPlayersInMenu(bool inMenu)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		const PeerFilter inGame = IsPeerInGame();
		for (Player* player : _players) {
			const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
			if (descriptor == nullptr || !descriptor->RemotePeer.IsEmpty()) {
				continue;
			}
			LevelPackets::Server::MarkRemoteActorAsPlayer packet;
			packet.ActorId = std::uint32_t(player->_playerIndex);
			packet.Flags = (inMenu ? LevelPackets::Server::MarkRemoteActorAsPlayer::IsAway : 0);
			PacketWriter writer;
			LevelPackets::WritePacket(writer, packet);
			_networkManager->SendToFiltered(inGame, NetworkChannel::Main, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer), writer.GetPayload());
		}
	}

	void MpLevelHandler::StopRemoteActorSound(std::uint32_t actorId, Haxel::Containers::StringView identifier)
	{
		for (std::size_t i = _playingSfx.size(); i-- > 0;) {
			PlayingSound& entry = _playingSfx[i];
			if (entry.ActorID != actorId || Haxel::Containers::StringView(entry.Identifier) != identifier) {
				continue;
			}
			if (entry.Sound != nullptr) {
				entry.Sound->stop();
			}
			// The last entry takes its place; it was looked at already.
			if (i + 1 != _playingSfx.size()) {
				entry = std::move(_playingSfx.back());
			}
			_playingSfx.pop_back();
		}
	}
}
