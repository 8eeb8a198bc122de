// The server's answers to the client packets of a running level: what it checks, which state of the
// peer it changes, what it replies and when it kicks. Bookkeeping of the peer is done on the network
// thread; whatever touches players or the rules is posted to the main thread.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

using Haxel::Containers::ArrayView;

namespace Zelk2::Multiplayer
{
	using namespace PacketHandling;

	namespace
	{
		/** A client may ask for the complete actor state once a second. */
		constexpr std::uint64_t ForceResyncIntervalMs = 1000;
		/** The largest actor call a client may send. */
		constexpr std::size_t MaxRpcPayload = 4096;
	}

	bool MpLevelHandler::HandleClientPacketRpc(const Peer& peer, PacketData data)
	{
		if (data.size() > MaxRpcPayload) {
			LogMalformed(ClientPacketType::Rpc);
			return true;
		}
		InvokeAsync([peer, payload = CopyOf(data)]() {
			LevelPackets::Rpc packet;
			if (LevelPackets::ReadPacket(ArrayView<const std::uint8_t>(payload.data(), payload.size()), packet) != PacketReadResult::Read) {
				return;
			}
			// The server's actors that answer calls come with the replicated actors; until then none does.
			LOGW("[MP] ClientPacketType::Rpc [{}] - id: {}, {} bytes - Actor not found", peer, packet.ActorId, packet.Data.size());
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketLevelReady(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::LevelReady packet;
		if (!ReadOrDrop(ClientPacketType::LevelReady, data, packet)) {
			return true;
		}
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		if (descriptor == nullptr) {
			return true;
		}
		// Only a peer whose assets were checked reports its level; an earlier report skipped a step.
		std::uint32_t expected = PeerDescriptor::LoadingLevel;
		if (!descriptor->LevelState.compare_exchange_strong(expected, PeerDescriptor::LevelLoaded)) {
			LOGW("[MP] ClientPacketType::LevelReady [{}] - Peer is in state {}", peer, expected);
			return true;
		}
		descriptor->EnableLedgeClimb = ((packet.Flags & 0x02) != 0);
		return true;
	}

	bool MpLevelHandler::HandleClientPacketChatMessage(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Client::ChatMessage packet;
		static_cast<void>(ReadOrDrop(ClientPacketType::ChatMessage, data, packet));
		return true;
	}

	bool MpLevelHandler::HandleClientPacketValidateAssetsResponse(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Client::ValidateAssetsResponse packet;
		static_cast<void>(ReadOrDrop(ClientPacketType::ValidateAssetsResponse, data, packet));
		return true;
	}

	bool MpLevelHandler::HandleClientPacketForceResyncActors(const Peer& peer, PacketData data)
	{
		static_cast<void>(data);
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		if (descriptor == nullptr) {
			return true;
		}
		// A complete update is large and reliable: a client may ask for one once a second.
		const std::uint64_t now = NowMs();
		if (descriptor->LastForceResyncTime != 0 && now - descriptor->LastForceResyncTime < ForceResyncIntervalMs) {
			return true;
		}
		descriptor->LastForceResyncTime = now;
		_forceFullUpdate.store(true, std::memory_order_release);
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerReady(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Client::PlayerReady packet;
		static_cast<void>(ReadOrDrop(ClientPacketType::PlayerReady, data, packet));
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerUpdate(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerUpdate packet;
		if (ReadOrDrop(ClientPacketType::PlayerUpdate, data, packet)) {
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerKeyPress(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerKeyPress packet;
		if (ReadOrDrop(ClientPacketType::PlayerKeyPress, data, packet)) {
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerChangeWeapon(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerChangeWeapon packet;
		if (ReadOrDrop(ClientPacketType::PlayerChangeWeapon, data, packet)) {
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerSpectateRequest(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerSpectateRequest packet;
		if (ReadOrDrop(ClientPacketType::PlayerSpectateRequest, data, packet)) {
			// Only 0 and 1 have a meaning; any other request is one to spectate.
			packet.Spectate = (packet.Spectate != 0 ? 1 : 0);
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerAckWarped(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerAckWarped packet;
		if (ReadOrDrop(ClientPacketType::PlayerAckWarped, data, packet)) {
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerChangeCharacter(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerChangeCharacter packet;
		if (ReadOrDrop(ClientPacketType::PlayerChangeCharacter, data, packet)) {
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerChangeTeamRequest(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerChangeTeamRequest packet;
		if (ReadOrDrop(ClientPacketType::PlayerChangeTeamRequest, data, packet)) {
			InvokeAsync([peer, packet]() { static_cast<void>(peer); static_cast<void>(packet); });
		}
		return true;
	}
}
