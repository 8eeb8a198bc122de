// Feeds arbitrary actor updates (packet 114) to a client's running level that holds eight mirrors of
// the server's actors (ids 300 to 307, one of them the Electro shot's mirror, which slides while
// hidden). The first byte chooses the form: 0, the rest is an update's inflated body, which the
// target deflates as the server would; any other, the rest is the packet's payload as it is. The
// level forgets the last sequence first, so that every input is taken; then what the packet posted
// runs as the next frame would, and the level runs two frames, the mirrors moving by the history the
// update wrote. Any crash, sanitizer report, hang or runaway allocation is a fault of the update's
// reader or of what it changed. Seeds: the client replication tests' update bodies.

#include "Support/ClientLevelSupport.h"

#include "Zelk2/Multiplayer/Fixtures/ActorUpdateWriter.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Multiplayer/LevelPackets.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace
{
	constexpr const char* FuzzerName = "ActorUpdateFuzzer";
	constexpr std::uint32_t FirstMirrorId = 300;
	constexpr std::uint32_t MirrorCount = 8;
	constexpr std::int32_t Frames = 2;

	class FuzzedLevel final : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		void ForgetSequence()
		{
			_lastActorUpdateSequence = 0;
		}
	};

	struct Client : PacketFuzzing::ClientLevel<FuzzedLevel>
	{
		Client() : ClientLevel(FuzzerName)
		{
			for (std::uint32_t i = 0; i < MirrorCount; i++) {
				Zelk2::Multiplayer::LevelPackets::Server::CreateRemoteActor packet;
				packet.ActorId = FirstMirrorId + i;
				packet.Flags = std::uint8_t(i % 2 == 0 ? 0x04 : 0x00);
				packet.PositionX = std::int32_t(32 + i * 40);
				packet.PositionY = 100;
				packet.Depth = 300;
				packet.MetadataPath = (i == MirrorCount - 1 ? "Weapon/Electro" : "Enemy/Walker");
				packet.ScaleX = 1.0f;
				packet.ScaleY = 1.0f;
				packet.BlendingMode = std::uint8_t(i % 5);
				const std::uint8_t noLights = 0;
				packet.Lights = Haxel::Containers::ArrayView<const std::uint8_t>(&noLights, 1);
				Zelk2::Multiplayer::PacketWriter writer;
				Zelk2::Multiplayer::LevelPackets::WritePacket(writer, packet);
				static_cast<void>(Fuzzed->OnPacketReceived(ServerPeer, std::uint8_t(Zelk2::Multiplayer::ServerPacketType::CreateRemoteActor), writer.GetPayload()));
			}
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
	client.Fuzzed->ForgetSequence();
	const std::uint8_t type = std::uint8_t(Zelk2::Multiplayer::ServerPacketType::UpdateAllActors);
	if (data[0] == 0) {
		const std::vector<std::uint8_t> payload = MultiplayerTesting::rawDeflated(data + 1, size - 1);
		static_cast<void>(client.Fuzzed->OnPacketReceived(client.ServerPeer, type, Haxel::Containers::ArrayView<const std::uint8_t>(payload.data(), payload.size())));
	} else {
		static_cast<void>(client.Fuzzed->OnPacketReceived(client.ServerPeer, type, Haxel::Containers::ArrayView<const std::uint8_t>(data + 1, size - 1)));
	}
	for (std::int32_t i = 0; i < Frames; i++) {
		client.RunFrame();
	}
	client.Transport.clear();
	return 0;
}
