// What the multiplayer players ask of the level: where the player a spectator follows is, which one
// it follows next, and the reports about a player that its own client and the peers in game hear.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

#include <cstddef>

namespace Zelk2::Multiplayer
{
	bool MpLevelHandler::FindPlayerPosition(std::int32_t playerId, Vorn::Vector2f& pos)
	{
		if (_isServer) {
			for (Actors::Player* player : _players) {
				if (player == nullptr || player->_playerIndex != playerId) {
					continue;
				}
				// Only the first player of that id counts, as the clients name players by it.
				const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
				if (descriptor == nullptr || descriptor->SpectateState != 0) {
					return false;
				}
				pos = player->_position;
				return true;
			}
			return false;
		}

		if (playerId < 0) {
			return false;
		}
		const std::uint32_t id = std::uint32_t(playerId);
		Vorn::SpinLock::Guard guard(_lock);
		const auto info = _remotePlayers.find(id);
		if (info == _remotePlayers.end() || info->second.IsSpectating) {
			return false;
		}
		const auto actor = _remoteActors.find(id);
		if (actor == _remoteActors.end() || actor->second == nullptr) {
			return false;
		}
		pos = actor->second->_position;
		return true;
	}

	bool MpLevelHandler::GetSpectateTarget(Vorn::Vector2f& pos)
	{
		if (_spectatedPlayerIndex < 0) {
			return false;
		}
		if (FindPlayerPosition(_spectatedPlayerIndex, pos)) {
			return true;
		}

		// The followed player is gone or spectates now: the next one listed takes its place, else the first.
		const std::int64_t previous = _spectatedPlayerIndex;
		_spectatedPlayerIndex = -1;
		Haxel::Containers::SmallVector<std::uint32_t, 0> ids;
		GetSpectatablePlayerIds(ids);
		for (std::uint32_t id : ids) {
			if (std::int64_t(id) > previous && FindPlayerPosition(std::int32_t(id), pos)) {
				_spectatedPlayerIndex = std::int32_t(id);
				return true;
			}
		}
		for (std::uint32_t id : ids) {
			if (FindPlayerPosition(std::int32_t(id), pos)) {
				_spectatedPlayerIndex = std::int32_t(id);
				return true;
			}
		}
		return false;
	}

	void MpLevelHandler::CycleSpectatedPlayer(std::int32_t direction)
	{
		Haxel::Containers::SmallVector<std::uint32_t, 0> ids;
		GetSpectatablePlayerIds(ids);
		if (ids.empty()) {
			_spectatedPlayerIndex = -1;
			return;
		}
		const bool backwards = (direction == -1);
		std::size_t current = ids.size();
		if (_spectatedPlayerIndex >= 0) {
			for (std::size_t i = 0; i < ids.size(); i++) {
				if (ids[i] == std::uint32_t(_spectatedPlayerIndex)) {
					current = i;
					break;
				}
			}
		}
		if (current == ids.size()) {
			// Free camera, or a player no longer listed: the list starts again from its end in the direction.
			_spectatedPlayerIndex = std::int32_t(backwards ? ids.back() : ids.front());
			return;
		}
		if (backwards) {
			_spectatedPlayerIndex = (current == 0 ? -1 : std::int32_t(ids[current - 1]));
		} else {
			_spectatedPlayerIndex = (current + 1 == ids.size() ? -1 : std::int32_t(ids[current + 1]));
		}
	}

	void MpLevelHandler::SendPlayerPropertyToOwnAndInGame(Actors::Player* player, Haxel::Containers::ArrayView<const std::uint8_t> payload)
	{
		if (player == nullptr || !_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		// The host's own players have no connection: then the peers in game alone hear it.
		const Peer* ownPeer = GetRemotePeerOf(player);
		_networkManager->SendToFiltered(ownPeer != nullptr ? IsPeerInGameOrSelf(*ownPeer) : IsPeerInGame(), NetworkChannel::Main,
			std::uint8_t(ServerPacketType::PlayerSetProperty), payload);
	}
}
