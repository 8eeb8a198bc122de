// The server's walk that brings every peer into the level it loaded: its full state once, then its
// player; what the client of a player hears of its weapons and its ambient light; and what every
// client hears of a replicated actor that left the level.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/Tiles/TileMap.h"

#include <bit>
#include <cstring>
#include <iterator>
#include <type_traits>

namespace Zelk2::Multiplayer
{
	using PacketHandling::BytesOf;

	namespace
	{
		/** The widest var-uint32, for a packet's capacity. */
		constexpr std::int64_t MaxVariableUint32Size = 5;
		/** What the tile map's state starts from at least: most levels' fit without growing. */
		constexpr std::int64_t TileMapCapacity = 40960;
		/** The most a creation record takes beside its metadata path (its light list of 16 included). */
		constexpr std::int64_t RemoteActorCapacity = 230;
		/** `AmbientLight` modes: the player's target, its checkpoint's light. */
		constexpr std::uint8_t AmbientLightTarget = 0x01;
		constexpr std::uint8_t AmbientLightCheckpoint = 0x02;
		/** `Music` flags of a level property: none are set for a joining peer. */
		constexpr std::uint8_t MusicFlags = 0;

		/** Empties `stream` for the next payload while keeping its buffer. */
		void rewind(Haxel::IO::MemoryStream& stream)
		{
			static_cast<void>(stream.SetSize(0));
			static_cast<void>(stream.Seek(0, Haxel::IO::SeekOrigin::Begin));
		}
	}

	void MpLevelHandler::SynchronizePeers(float timeMult)
	{
		if (!_isServer || _networkManager == nullptr) {
			return;
		}
		// A copy: the steps send, and the peer filters of a send take the map's lock themselves.
		for (const auto& [peer, descriptor] : PacketHandling::CopyPeers(*_networkManager)) {
			if (descriptor == nullptr) {
				continue;
			}
			// A remote peer that never authenticated gets neither the level nor a player, whatever state its
			// packets claimed: the dispatcher refuses them, and this is the second line. The host's own
			// descriptors have no remote peer and need no authentication.
			if (!descriptor->RemotePeer.IsEmpty() && !descriptor->IsAuthenticated.load(std::memory_order_acquire)) {
				continue;
			}
			if (descriptor->TeamChangeCooldown > 0.0f) {
				descriptor->TeamChangeCooldown -= timeMult;
			}
			switch (descriptor->LevelState.load(std::memory_order_acquire)) {
				case PeerDescriptor::LevelLoaded: syncPeerFullState(peer, *descriptor); break;
				case PeerDescriptor::ReadyToSpawn: spawnReadyPeer(peer, descriptor); break;
				case PeerDescriptor::PlayerSpawned: stepJoinCooldown(*descriptor, timeMult); break;
				default: break;
			}
		}
	}

	void MpLevelHandler::syncPeerFullState(const Peer& peer, PeerDescriptor& descriptor)
	{
		// A known character (a reconnection) skips the lobby: the player is made at the next walk.
		descriptor.LevelState = (descriptor.PreferredPlayerType != 0 ? PeerDescriptor::ReadyToSpawn : PeerDescriptor::LevelSynchronized);
		LOGI("Syncing peer \"{}\" [{}]", descriptor.PlayerName, peer);

		if (!_isLocalSession) {
			ApplyLevelRules();
		}
		CalculatePositionsInRound(true);

		sendLevelStateTo(peer);
		if (_tileMap != nullptr) {
			// Every tile takes a byte at least: a large map's state is built without growing and copying.
			const Vorn::Vector2i size = _tileMap->GetSize();
			const std::int64_t leastSize = std::int64_t(size.X) * std::int64_t(size.Y) + MaxVariableUint32Size + Tiles::TileMap::TriggerCount / 8;
			Haxel::IO::MemoryStream tiles(leastSize > TileMapCapacity ? leastSize : TileMapCapacity);
			_tileMap->SerializeResumableToStream(tiles, false);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::SyncTileMap), BytesOf(tiles));
		}
		{
			PacketWriter writer(3);
			writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Weather));
			writer.WriteValue<std::uint8_t>(std::uint8_t(_weatherType));
			writer.WriteValue<std::uint8_t>(_weatherIntensity);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
		}
		const Haxel::Containers::StringView music = _musicCurrentPath;
		if (music != Haxel::Containers::StringView(_musicDefaultPath) &&
			PacketHandling::FitsReceivers(ServerPacketType::LevelSetProperty, music, LevelPackets::MaxAssetPathLength)) {
			PacketWriter writer(std::int64_t(music.size()) + MaxVariableUint32Size + 2);
			writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Music));
			writer.WriteValue<std::uint8_t>(MusicFlags);
			writer.WriteText(music);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
		}
		sendMinimapTrackTo(peer);

		// One buffer for every record that follows: a burst of thousands of actors makes no allocation per record.
		Haxel::IO::MemoryStream record(RemoteActorCapacity + LevelPackets::MaxMetadataPathLength);
		for (Actors::Player* player : _players) {
			rewind(record);
			const std::uint32_t index = std::uint32_t(player->_playerIndex);
			WriteRemoteActorCreation(record, index, player);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::CreateRemoteActor), BytesOf(record));

			const PeerDescriptor* owner = GetPeerDescriptorOf(player);
			if (owner != nullptr) {
				PacketWriter identity(std::int64_t(owner->PlayerName.size()) + 11);
				WriteMarkRemoteActorAsPlayer(identity, index, *owner);
				_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer), identity.GetPayload());
				if (owner->SpectateState != 0) {
					PacketWriter spectating(6);
					WriteSpectateState(spectating, index, owner->SpectateState);
					_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::PlayerSetProperty), spectating.GetPayload());
				}
			}
			if (player->_activeShield != Actors::ShieldType::None && player->_shieldTime > 0.0f) {
				PacketWriter writer(10);
				WriteShield(writer, index, std::uint8_t(player->_activeShield), player->_shieldTime);
				_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
			}
			if (player->_sugarRushLeft > 0.0f) {
				PacketWriter writer(10);
				writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::SugarRush));
				writer.WriteVariableUint32(index);
				writer.WriteVariableInt32(ToWhole(player->_sugarRushLeft));
				_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
			}
		}

		// Sent under the lock: the network thread's handlers must not free an id between its record and its send.
		Vorn::SpinLock::Guard guard(_lock);
		for (auto& [actor, info] : _remotingActors) {
			rewind(record);
			if (IsMirroredActor(actor)) {
				// The client makes its own copy from the event: without one it has nothing to make.
				if (!writeMirroredActor(record, info.ActorID, *actor)) {
					continue;
				}
				_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::CreateMirroredActor), BytesOf(record));
				continue;
			}
			WriteRemoteActorCreation(record, info.ActorID, actor);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::CreateRemoteActor), BytesOf(record));
		}
	}

	void MpLevelHandler::sendLevelStateTo(const Peer& peer)
	{
		const std::int32_t state = _levelState.load(std::memory_order_relaxed);
		PacketWriter writer(6);
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::LevelState));
		writer.WriteValue<std::uint8_t>(std::uint8_t(state));
		// While players are missing the value is how many, else the time left in hundredths.
		writer.WriteVariableInt32(state == LevelState::WaitingForPlayers ? _missingPlayerCount : ToCenti(_gameTimeLeft));
		_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::sendMinimapTrackTo(const Peer& peer)
	{
		if (!IsMinimapAllowed(_networkManager->GetServerConfiguration()) || _raceCheckpoints.empty()) {
			return;
		}
		PacketWriter writer(std::int64_t(9 * _raceCheckpoints.size() + 8 * _raceTrackMarkers.size() + 24));
		WriteMinimapTrack(writer, true);
		_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::SyncMinimapTrack), writer.GetPayload());
	}

	bool MpLevelHandler::writeMirroredActor(Haxel::IO::MemoryStream& stream, std::uint32_t actorId, Actors::ActorBase& actor)
	{
		if (_eventMap == nullptr) {
			return false;
		}
		const Events::EventMap::EventTile* tile = _eventMap->GetEventTile(actor._eventTile.X, actor._eventTile.Y);
		if (tile == nullptr || tile->Type == EventType::Empty) {
			return false;
		}
		LevelPackets::Server::CreateMirroredActor packet;
		packet.ActorId = actorId;
		packet.EventType = std::uint32_t(tile->Type);
		static_assert(sizeof(packet.EventParams) == sizeof(tile->Params));
		std::memcpy(packet.EventParams, tile->Params, sizeof(packet.EventParams));
		packet.ActorFlags = std::uint32_t(tile->Flags);
		packet.TileX = actor._eventTile.X;
		packet.TileY = actor._eventTile.Y;
		packet.Depth = std::int32_t(actor._renderer.GetLayer());
		PacketWriter writer(40);
		LevelPackets::WritePacket(writer, packet);
		const auto payload = writer.GetPayload();
		stream.Write(payload.data(), std::int64_t(payload.size()));
		return true;
	}

	void MpLevelHandler::SyncPlayerWeapons(Actors::Player* player)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		const Peer* peer = GetRemotePeerOf(player);
		if (peer == nullptr) {
			return;
		}
		const std::uint32_t index = std::uint32_t(player->_playerIndex);
		const Actors::PlayerInventory& inventory = player->_inventory;
		// Weapon by weapon: its ammunition, then its upgrades.
		static_assert(std::extent_v<decltype(Actors::PlayerInventory::weaponAmmo)> == std::extent_v<decltype(Actors::PlayerInventory::weaponUpgrades)>);
		for (std::size_t weapon = 0; weapon < std::size(inventory.weaponAmmo); weapon++) {
			PacketWriter ammo(8);
			ammo.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::WeaponAmmo));
			ammo.WriteVariableUint32(index);
			ammo.WriteValue<std::uint8_t>(std::uint8_t(weapon));
			ammo.WriteValue<std::uint16_t>(inventory.weaponAmmo[weapon]);
			_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerSetProperty), ammo.GetPayload());
			PacketWriter upgrades(7);
			upgrades.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::WeaponUpgrades));
			upgrades.WriteVariableUint32(index);
			upgrades.WriteValue<std::uint8_t>(std::uint8_t(weapon));
			upgrades.WriteValue<std::uint8_t>(inventory.weaponUpgrades[weapon]);
			_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerSetProperty), upgrades.GetPayload());
		}
	}

	void MpLevelHandler::SendPlayerAmbientLight(Actors::Player* player, bool setTarget, bool setCheckpoint, float value)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr || (!setTarget && !setCheckpoint)) {
			return;
		}
		const Peer* peer = GetRemotePeerOf(player);
		if (peer == nullptr) {
			return;
		}
		PacketWriter writer(11);
		writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::AmbientLight));
		writer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
		writer.WriteValue<std::uint8_t>(std::uint8_t((setTarget ? AmbientLightTarget : 0) | (setCheckpoint ? AmbientLightCheckpoint : 0)));
		writer.WriteValue<std::uint32_t>(std::bit_cast<std::uint32_t>(value));
		_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::HandleActorDestroyed(Actors::ActorBase* actor)
	{
		LevelHandler::HandleActorDestroyed(actor);
		// A player that leaves lets go of its last attacker, which may hold it in turn.
		if (auto* player = actor->As<Actors::Multiplayer::MpAuthoritativePlayer>()) {
			player->_lastAttacker = nullptr;
		}
		std::uint32_t id;
		{
			// The id is free again, and nothing may find the actor by its address once it is gone.
			Vorn::SpinLock::Guard guard(_lock);
			const auto found = _remotingActors.find(actor);
			if (found == _remotingActors.end()) {
				return;
			}
			id = found->second.ActorID;
			_remoteActors.erase(id);
			_remotingActors.erase(found);
		}
		// Sent after the lock: the filter takes the peers' lock, and a handler of the network thread may wait for this one.
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		LevelPackets::Server::ActorOnly packet;
		packet.ActorId = id;
		PacketWriter writer(MaxVariableUint32Size);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::DestroyRemoteActor), writer.GetPayload());
	}
}
