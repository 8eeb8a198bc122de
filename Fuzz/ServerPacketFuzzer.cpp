// Feeds arbitrary bytes to a client's level as the server's packet: the first byte is the packet type
// (a type outside them folded into the server's types, 3 to 141), the rest its payload; the client's own player id is
// the one the player events are for. The actions it posted then run as the next frame would. The
// level order (`LoadLevel`) is answered but does not end the fuzzed level. Any crash, sanitizer
// report, hang or runaway allocation is a fault of the dispatcher or a handler. Seeds: the layout
// tests' server packets.

#include "Support/PacketDispatchSupport.h"

#include <Zelk2/Multiplayer/ProtocolTables.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
	constexpr std::uint8_t FirstType = 3;
	constexpr std::uint8_t TypeCount = 141 - 3 + 1;

	class FuzzedLevel final : public Zelk2::Multiplayer::MpLevelHandler
	{
	public:
		using MpLevelHandler::MpLevelHandler;

		/** The next input finds the level open again, as a new level would be. */
		void Reopen()
		{
			_levelChangePending = false;
		}
	};

	struct Client : PacketFuzzing::LevelOnTransport
	{
		Client()
		{
			Manager.CreateClient(&Handler, "127.0.0.1", 7438, 0);
			ServerPeer = Transport.makeEnetPeer();
			static_cast<void>(Transport.connect(ServerPeer));
			Fuzzed = Zelk2::IScreenHandler::Create<FuzzedLevel>(&Root, &Manager);
		}

		Zelk2::Multiplayer::Peer ServerPeer;
		std::shared_ptr<FuzzedLevel> Fuzzed;
	};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static Client client;
	if (size == 0) {
		return 0;
	}
	// A type of the range is itself, so that the seeds keep theirs; any other is folded into it.
	const std::uint8_t type = (data[0] >= FirstType && data[0] - FirstType < TypeCount ? data[0] : std::uint8_t(FirstType + data[0] % TypeCount));
	static_cast<void>(client.Fuzzed->OnPacketReceived(client.ServerPeer, type, Haxel::Containers::ArrayView<const std::uint8_t>(data + 1, size - 1)));
	client.Root.RunPosted();
	client.Fuzzed->Reopen();
	client.Transport.clear();
	return 0;
}
