// What the server tells the peers in game of an actor the level just made and of a player's shield,
// and which players a spectator may follow.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

#include <algorithm>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The most a creation record takes beside its metadata path (its light list of 16 included). */
		constexpr std::int64_t RemoteActorCapacity = 230;
	}

	void MpLevelHandler::ReplicateNewActor(const std::shared_ptr<Actors::ActorBase>& actor)
	{
		if (actor == nullptr || !_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		RegisterRemotingActor(actor.get());
		const std::uint32_t id = getRemotingActorId(actor.get());
		if (id == 0) {
			return;
		}
		Haxel::IO::MemoryStream record(RemoteActorCapacity + LevelPackets::MaxMetadataPathLength);
		if (IsMirroredActor(actor.get())) {
			// Every client makes its own copy from the event; without one there is nothing to make, and the
			// actor keeps its id for the updates all the same.
			if (writeMirroredActor(record, id, *actor)) {
				_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::CreateMirroredActor),
					PacketHandling::BytesOf(record));
			}
			return;
		}
		WriteRemoteActorCreation(record, id, actor.get());
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::CreateRemoteActor), PacketHandling::BytesOf(record));
	}

	void MpLevelHandler::SendPlayerPropertyToAll(Actors::Player* player, std::uint8_t shieldType, float shieldTime)
	{
		if (player == nullptr || !_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		PacketWriter writer(10);
		WriteShield(writer, std::uint32_t(player->_playerIndex), shieldType, shieldTime);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::WriteShield(PacketWriter& writer, std::uint32_t playerIndex, std::uint8_t shieldType, float shieldTime)
	{
		writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::Shield));
		writer.WriteVariableUint32(playerIndex);
		writer.WriteValue<std::uint8_t>(shieldType);
		writer.WriteVariableInt32(ToWhole(shieldTime));
	}

	void MpLevelHandler::GetSpectatablePlayerIds(Haxel::Containers::SmallVector<std::uint32_t, 0>& out)
	{
		out.clear();
		if (_isServer) {
			for (Actors::Player* player : _players) {
				const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
				if (descriptor != nullptr && descriptor->SpectateState == 0) {
					out.push_back(std::uint32_t(player->_playerIndex));
				}
			}
		} else {
			const std::uint32_t localId = _localActorId.load(std::memory_order_relaxed);
			Vorn::SpinLock::Guard guard(_lock);
			for (const auto& [id, info] : _remotePlayers) {
				if (!info.IsSpectating && id != localId && _remoteActors.find(id) != _remoteActors.end()) {
					out.push_back(id);
				}
			}
		}
		std::sort(out.begin(), out.end());
	}
}
