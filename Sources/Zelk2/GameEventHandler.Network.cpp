// Connecting to servers, creating them, and the network handler's side. For now the least: no
// connection is made and no server starts; nothing reaches the handler without a transport.

#include "Zelk2/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Multiplayer/NetworkManager.h"

void GameEventHandler::ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port, Haxel::Containers::StringView password)
{
	(void)password;
	LOGE("Cannot connect to \"{}:{}\": multiplayer is not available in this build", address, port);
}

bool GameEventHandler::CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit)
{
	(void)serverInit;
	LOGE("Cannot create server: multiplayer is not available in this build");
	return false;
}

Zelk2::Multiplayer::ConnectionResult GameEventHandler::OnPeerConnected(const Zelk2::Multiplayer::Peer& peer, std::uint32_t connectData)
{
	(void)peer;
	(void)connectData;
	return {false, Zelk2::Multiplayer::Reason::ServerNotReady};
}

void GameEventHandler::OnPeerDisconnected(const Zelk2::Multiplayer::Peer& peer, Zelk2::Multiplayer::Reason reason)
{
	(void)peer;
	(void)reason;
}

void GameEventHandler::OnPacketReceived(const Zelk2::Multiplayer::Peer& peer, std::uint8_t channel, std::uint8_t packetType,
	Haxel::Containers::ArrayView<const std::uint8_t> data)
{
	(void)peer;
	(void)channel;
	(void)packetType;
	(void)data;
}
