// Feeds arbitrary bytes to a client's running level as the server's packet: the first byte is the
// packet type (a type outside them folded into the server's types, 3 to 141), the rest its payload;
// before each input the level is given its own player (id 2, as the client level tests' seeds name
// it), which the player events and most player properties act on. The actions it posted then run as
// the next frame would, and the level runs 10 frames, so that what the packet made (the own player,
// mirrors and the actors of events) updates; then they leave the level again. The level order
// (`LoadLevel`) is answered but does not end the fuzzed level. Any crash, sanitizer report, hang or
// runaway allocation is a fault of the dispatcher, a handler or what it made. Seeds: the layout tests'
// and the client level tests' server packets.

#include "Support/ClientLevelSupport.h"
#include "Zelk2/Multiplayer/Fixtures/ControllablePlayerBytes.h"

#include <Zelk2/Actors/ActorBase.h>
#include <Zelk2/Actors/ActorState.h>
#include <Zelk2/Actors/Player/Player.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PeerDescriptor.h>
#include <Zelk2/Multiplayer/ProtocolTables.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace
{
	constexpr const char* FuzzerName = "ServerPacketFuzzer";
	constexpr std::uint8_t FirstType = 3;
	constexpr std::uint8_t TypeCount = 141 - 3 + 1;
	/** The id of the own player each input finds. */
	constexpr std::uint32_t OwnPlayerId = 2;
	/** Frames the level runs after each packet's actions. */
	constexpr std::int32_t Frames = 10;

	class FuzzedLevel final : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		/** The next input finds the level open again, as a new level would be. */
		void Reopen()
		{
			_levelChangePending = false;
		}

		/** What the last input made leaves the level: the mirrors, the actors of events and the own player. */
		void DropMadeActors(Zelk2::Multiplayer::NetworkManager& manager)
		{
			{
				Vorn::SpinLock::Guard guard(_lock);
				for (const auto& [id, actor] : _remoteActors) {
					if (actor != nullptr) {
						actor->SetState(Zelk2::Actors::ActorState::Destroyed, true);
					}
				}
				_remoteActors.clear();
				_remotePlayers.clear();
			}
			for (Zelk2::Actors::Player* player : _players) {
				player->SetState(Zelk2::Actors::ActorState::Destroyed, true);
				RemoveViewport(player);
			}
			_players.clear();
			if (std::shared_ptr<Zelk2::Multiplayer::PeerDescriptor> local = manager.GetLocalPeerDescriptor()) {
				local->Player = nullptr;
			}
		}
	};

	struct Client : PacketFuzzing::ClientLevel<FuzzedLevel>
	{
		Client() : ClientLevel(FuzzerName) {}

		/** The level's own player, as the server gives it; what the input's player packets act on. */
		void GiveOwnPlayer()
		{
			static const std::vector<std::uint8_t> payload = MultiplayerTesting::controllablePlayerPayload(OwnPlayerId, 1, 5, 0x03, 0, 80, 100);
			static_cast<void>(Fuzzed->OnPacketReceived(ServerPeer, std::uint8_t(Zelk2::Multiplayer::ServerPacketType::CreateControllablePlayer),
				Haxel::Containers::ArrayView<const std::uint8_t>(payload.data(), payload.size())));
			Root.RunPosted();
		}
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static Client client;
	if (size == 0) {
		return 0;
	}
	// A type of the range is itself, so that the seeds keep theirs; any other is folded into it.
	client.GiveOwnPlayer();
	const std::uint8_t type = (data[0] >= FirstType && data[0] - FirstType < TypeCount ? data[0] : std::uint8_t(FirstType + data[0] % TypeCount));
	static_cast<void>(client.Fuzzed->OnPacketReceived(client.ServerPeer, type, Haxel::Containers::ArrayView<const std::uint8_t>(data + 1, size - 1)));
	for (std::int32_t i = 0; i < Frames; i++) {
		client.RunFrame();
	}
	client.Fuzzed->DropMadeActors(client.Manager);
	client.RunFrame();
	client.Fuzzed->Reopen();
	client.Transport.clear();
	return 0;
}
