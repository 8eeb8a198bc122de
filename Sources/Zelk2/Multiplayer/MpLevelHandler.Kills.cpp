// What the server does when a player took a hit.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"

namespace Zelk2::Multiplayer
{
	void MpLevelHandler::HandlePlayerRoasted(Actors::Multiplayer::MpPlayer* player, float pushForceX)
	{
		if (player == nullptr || !_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		// The victim's client shows the hit itself; the host's own players have no client.
		const Peer* peer = GetRemotePeerOf(player);
		if (peer == nullptr) {
			return;
		}
		LevelPackets::Server::PlayerTakeDamage packet;
		packet.ActorId = std::uint32_t(player->_playerIndex);
		packet.Health = player->_hitPoints;
		packet.PushForceX = pushForceX;
		// A var-uint32, a var-int32 and a 16-bit fixed-point value.
		PacketWriter writer(12);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerTakeDamage), writer.GetPayload());
	}
}
