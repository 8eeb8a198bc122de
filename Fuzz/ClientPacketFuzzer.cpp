// Feeds arbitrary bytes to a server's level as a client's packet: the first byte is the packet type
// (a type outside them folded into the client's types, 3 to 37), the rest its payload. Each input comes from a peer in
// every state of joining, authenticated or not, and from a peer the server does not know; then the
// actions it posted run as the next frame would. The level asks for two files, so that an answer to
// its list is checked entry by entry, and the peers that reached the level share a player, the copy of
// a remote participant's, whose id is 0; a stream of missing files is only noted. Any crash, sanitizer
// report, hang or runaway allocation is a fault of the dispatcher or a handler. Seeds: the layout
// tests' client packets.

#include "Support/PacketDispatchSupport.h"

#include <Zelk2/Actors/Multiplayer/MpPeerPlayer.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>

#include <cstddef>
#include <cstdint>
#include <vector>

using Zelk2::Multiplayer::Peer;
using Zelk2::Multiplayer::PeerDescriptor;

namespace
{
	constexpr std::uint8_t FirstType = 3;
	constexpr std::uint8_t TypeCount = 37 - 3 + 1;

	/** The server's level with the files it asks for; a stream of missing files starts no thread. */
	class ListingLevel : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		ListingLevel(Zelk2::IRootController* root, Zelk2::Multiplayer::NetworkManager* manager) : MpLevelHandler(root, manager)
		{
			_requiredAssets.push_back(RequiredAsset{Zelk2::Multiplayer::AssetType::Level, 0x1234ABCDu, "tests/arena", "arena.qzl", 100});
			_requiredAssets.push_back(RequiredAsset{Zelk2::Multiplayer::AssetType::TileSet, 0x00C0FFEEu, "Fixture", "Fixture.qzt", 2000});
		}

	protected:
		bool StartAssetStreaming(const Peer& peer, std::shared_ptr<PeerDescriptor> descriptor,
			Haxel::Containers::SmallVector<const RequiredAsset*, 6>&& missing) override
		{
			static_cast<void>(peer);
			static_cast<void>(descriptor);
			static_cast<void>(missing);
			return true;
		}
	};

	struct Server : PacketFuzzing::LevelOnTransport
	{
		Server()
		{
			Zelk2::Multiplayer::ServerConfiguration configuration;
			configuration.SetDefaults();
			configuration.IsPrivate = true;
			configuration.AllowAssetStreaming = true;
			configuration.EnableSpectate = true;
			if (!Manager.CreateServer(&Handler, std::move(configuration))) {
				__builtin_trap();
			}
			Level = Zelk2::IScreenHandler::Create<ListingLevel>(&Root, &Manager);
			Player->_playerIndex = 0;
			const std::uint32_t states[] = {PeerDescriptor::Connected, PeerDescriptor::Authenticated, PeerDescriptor::LoadingLevel,
				PeerDescriptor::LevelLoaded, PeerDescriptor::LevelSynchronized, PeerDescriptor::ReadyToSpawn, PeerDescriptor::PlayerSpawned};
			for (const std::uint32_t state : states) {
				for (const bool authenticated : {false, true}) {
					const Peer peer = Transport.makeEnetPeer();
					static_cast<void>(Transport.connect(peer));
					if (std::shared_ptr<PeerDescriptor> descriptor = Manager.GetPeerDescriptor(peer)) {
						descriptor->IsAuthenticated = authenticated;
						descriptor->LevelState = state;
						if (state > PeerDescriptor::LevelLoaded) {
							descriptor->Player = Player.get();
							Player->_peerDescriptor = descriptor;
						}
						Peers.push_back({peer, state, authenticated});
					}
				}
			}
			Peers.push_back({Transport.makeWebSocketPeer(), 0, false});
		}

		struct Sender
		{
			Peer From;
			std::uint32_t State;
			bool Authenticated;
		};
		std::vector<Sender> Peers;
		std::shared_ptr<Zelk2::Actors::Multiplayer::MpPeerPlayer> Player = std::make_shared<Zelk2::Actors::Multiplayer::MpPeerPlayer>();
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static Server server;
	if (size == 0) {
		return 0;
	}
	// A type of the range is itself, so that the seeds keep theirs; any other is folded into it.
	const std::uint8_t type = (data[0] >= FirstType && data[0] - FirstType < TypeCount ? data[0] : std::uint8_t(FirstType + data[0] % TypeCount));
	const Haxel::Containers::ArrayView<const std::uint8_t> payload(data + 1, size - 1);
	for (const Server::Sender& sender : server.Peers) {
		// A handler may have moved the peer on: each input meets the states as set up.
		if (std::shared_ptr<PeerDescriptor> descriptor = server.Manager.GetPeerDescriptor(sender.From)) {
			descriptor->LevelState = sender.State;
			descriptor->IsAuthenticated = sender.Authenticated;
			// The rate limit is the dispatcher's own; the fuzzer's inputs come faster than any second.
			descriptor->PacketCount = 0;
		}
		static_cast<void>(server.Level->OnPacketReceived(sender.From, type, payload));
	}
	server.Root.RunPosted();
	server.Transport.clear();
	return 0;
}
