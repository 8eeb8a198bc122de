// What the server tells one client, or all of them, when its simulation changed a player or the game:
// a position the world moved a player to, ammunition, a weapon change, a new player type, an alert
// and the lobby's welcome text; and the client's word to the server of the weapon its player chose.
// Each operation sends its packets at once and keeps nothing.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/Resources/Metadata.h"

#include <cstddef>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** `ShowInGameLobby` flags: only the welcome text follows, the lobby stays as it is. */
		constexpr std::uint8_t WelcomeTextOnly = 0x04;
		/** The widest var-uint32, for a packet's capacity. */
		constexpr std::int64_t MaxVariableUint32Size = 5;
	}

	void MpLevelHandler::SendPlayerPosition(Actors::Multiplayer::MpPlayer* player)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		const Peer* peer = GetRemotePeerOf(player);
		if (peer == nullptr) {
			return;
		}
		LevelPackets::Server::PlayerMoveInstantly packet;
		packet.ActorId = std::uint32_t(player->_playerIndex);
		packet.PositionX = player->_position.X;
		packet.PositionY = player->_position.Y;
		packet.SpeedX = player->_velocity.X;
		packet.SpeedY = player->_velocity.Y;
		packet.ExternalForceX = player->_pushForce.X;
		packet.ExternalForceY = player->_pushForce.Y;
		PacketWriter writer(MaxVariableUint32Size + 16);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerMoveInstantly), writer.GetPayload());
	}

	void MpLevelHandler::SendPlayerEvent(Actors::Multiplayer::MpPlayer* player, std::uint8_t weapon)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		const Peer* peer = GetRemotePeerOf(player);
		if (peer == nullptr || weapon >= std::size(player->_inventory.weaponAmmo)) {
			return;
		}
		PacketWriter writer(MaxVariableUint32Size + 4);
		writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::WeaponAmmo));
		writer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
		writer.WriteValue<std::uint8_t>(weapon);
		writer.WriteValue<std::uint16_t>(player->_inventory.weaponAmmo[weapon]);
		_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::HandlePlayerWeaponChanged(Actors::Player* player, std::int32_t reason)
	{
		if (_isLocalSession || _networkManager == nullptr || player == nullptr) {
			return;
		}
		if (!_isServer) {
			// A change the server ordered is the server's already; only the player's own choice goes back.
			const Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
			if (mpPlayer != nullptr && mpPlayer->_weaponChangeFromServer) {
				return;
			}
			LevelPackets::Client::PlayerChangeWeapon packet;
			packet.ActorId = _localActorId.load(std::memory_order_relaxed);
			packet.Weapon = std::uint8_t(player->_currentWeapon);
			PacketWriter writer(MaxVariableUint32Size + 1);
			LevelPackets::WritePacket(writer, packet);
			_networkManager->SendToAll(NetworkChannel::Main, std::uint8_t(ClientPacketType::PlayerChangeWeapon), writer.GetPayload());
			return;
		}
		const Peer* peer = GetRemotePeerOf(player);
		if (peer == nullptr) {
			return;
		}
		LevelPackets::Server::PlayerChangeWeapon packet;
		packet.ActorId = std::uint32_t(player->_playerIndex);
		packet.Weapon = std::uint8_t(player->_currentWeapon);
		packet.Reason = std::uint8_t(reason);
		PacketWriter writer(MaxVariableUint32Size + 2);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendTo(*peer, std::uint8_t(ServerPacketType::PlayerChangeWeapon), writer.GetPayload());
	}

	void MpLevelHandler::SyncPlayerTypeChange(Actors::Player* player, std::uint8_t playerType)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr || player == nullptr) {
			return;
		}
		const Peer* ownPeer = GetRemotePeerOf(player);
		// The other clients re-skin their copy; the player's own client changes its player itself.
		if (player->_metadata != nullptr) {
			const Haxel::Containers::StringView path = player->_metadata->Path;
			if (PacketHandling::FitsReceivers(ServerPacketType::ChangeRemoteActorMetadata, path, LevelPackets::MaxMetadataPathLength)) {
				LevelPackets::Server::ChangeRemoteActorMetadata packet;
				packet.ActorId = std::uint32_t(player->_playerIndex);
				packet.Reserved = 0;
				packet.MetadataPath = path;
				PacketWriter writer(std::int64_t(path.size()) + 2 * MaxVariableUint32Size + 1);
				LevelPackets::WritePacket(writer, packet);
				_networkManager->SendToFiltered(IsOtherPeer(ownPeer != nullptr ? *ownPeer : Peer()), NetworkChannel::Main,
					std::uint8_t(ServerPacketType::ChangeRemoteActorMetadata), writer.GetPayload());
			}
		}
		if (ownPeer != nullptr) {
			PacketWriter writer(MaxVariableUint32Size + 2);
			writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::PlayerType));
			writer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
			writer.WriteValue<std::uint8_t>(playerType);
			_networkManager->SendTo(*ownPeer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
		}
	}

	void MpLevelHandler::ShowAlertToAll(Haxel::Containers::StringView text)
	{
		// The host sees what its clients see: a text they would drop is not shown here either.
		if (text.empty() || !PacketHandling::FitsReceivers(ServerPacketType::ShowAlert, text, LevelPackets::MaxMessageLength)) {
			return;
		}
		ShowLevelText(text);
		if (_isLocalSession || _networkManager == nullptr) {
			return;
		}
		LevelPackets::Server::ShowAlert packet;
		packet.Reserved = 0;
		packet.Message = text;
		PacketWriter writer(std::int64_t(text.size()) + MaxVariableUint32Size + 1);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerConnected(), NetworkChannel::Main, std::uint8_t(ServerPacketType::ShowAlert), writer.GetPayload());
	}

	void MpLevelHandler::SetWelcomeMessage(Haxel::Containers::StringView text)
	{
		if (!_isServer || _networkManager == nullptr) {
			return;
		}
		// A text the clients' lobby would drop stays out of the configuration too: every joining peer would get it.
		if (!PacketHandling::FitsReceivers(ServerPacketType::ShowInGameLobby, text, LevelPackets::MaxWelcomeMessageLength)) {
			return;
		}
		_networkManager->GetServerConfiguration().WelcomeMessage = text;
		if (_isLocalSession) {
			return;
		}
		LevelPackets::Server::ShowInGameLobby packet;
		packet.Flags = WelcomeTextOnly;
		packet.AllowedPlayerTypes = 0;
		packet.WelcomeMessage = text;
		PacketWriter writer(std::int64_t(text.size()) + MaxVariableUint32Size + 2);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::ShowInGameLobby), writer.GetPayload());
	}
}
