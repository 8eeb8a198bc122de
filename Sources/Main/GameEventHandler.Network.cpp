// Connecting to servers, creating them, and the network handler's side. For now the least: no
// connection is made, and a server takes its configuration without opening a port; nothing reaches
// the handler without a transport.

#include "Main/GameEventHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/IScreenHandler.h"
#include "Zelk2/Multiplayer/MpLevelHandler.h"
#include "Zelk2/Multiplayer/NetworkManager.h"

void GameEventHandler::ConnectToServer(Haxel::Containers::StringView address, std::uint16_t port, Haxel::Containers::StringView password)
{
	(void)password;
	LOGE("Cannot connect to \"{}:{}\": multiplayer is not available in this build", address, port);
}

bool GameEventHandler::CreateServer(Zelk2::Multiplayer::ServerInitialization&& serverInit)
{
	// The least server: it takes a usable configuration and shows an empty multiplayer level, which
	// is where the console's lines go; no port is opened until the transport exists.
	EndNetworkGame();
	auto networkManager = std::make_unique<Zelk2::Multiplayer::NetworkManager>();
	if (!networkManager->CreateServer(this, serverInit)) {
		return false;
	}
	_networkManager = std::move(networkManager);
	SetCurrentHandler(Zelk2::IScreenHandler::Create<Zelk2::Multiplayer::MpLevelHandler>(this, _networkManager.get()));
	LOGI("Server started on port {}", serverInit.Configuration.ServerPort);
	return true;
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
