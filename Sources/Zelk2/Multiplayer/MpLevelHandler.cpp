#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Multiplayer/IMpGameModeRules.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/Multiplayer/MpInGameLobby.h"
#include "Zelk2/UI/TextFormatting.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"

namespace Zelk2::Multiplayer
{
	MpLevelHandler::MpLevelHandler(IRootController* root, NetworkManager* networkManager)
		: LevelHandler(root), _spawningEnabled(true), _localActorId(0), _levelChangePending(false), _forceFullUpdate(true), _isLobbyVisible(false), _bossHealth(-1), _bossMaxHealth(0), _raceTrackBounds{}, _raceTrackReady(false), _networkManager(networkManager),
			_isServer(false), _isLocalSession(false)
	{
		const NetworkState state = (networkManager != nullptr ? networkManager->GetState() : NetworkState::None);
		_isServer = (state == NetworkState::Server || state == NetworkState::LocalSession);
		_isLocalSession = (state == NetworkState::LocalSession);
		if (!_isLocalSession) {
			_inGameLobby = std::make_unique<UI::Multiplayer::MpInGameLobby>();
		}
	}

	MpLevelHandler::~MpLevelHandler() = default;

	bool MpLevelHandler::IsLocalSession() const
	{
		return _isLocalSession;
	}

	bool MpLevelHandler::IsServer() const
	{
		return _isServer;
	}

	bool MpLevelHandler::HandleConsoleCommand(Haxel::Containers::StringView line)
	{
		if (LevelHandler::HandleConsoleCommand(line)) {
			return true;
		}
		if (!_isServer || line.empty()) {
			return false;
		}
		if (line[0] == '/') {
			UI::InGameConsole::WriteLine(UI::MessageLevel::Echo, line);
			return ProcessCommand(Peer(), line, true);
		}
		// The host's name comes from its preferences and may carry tags of its own: only the markup around it colours the line.
		Haxel::Containers::String name;
		if (_networkManager != nullptr) {
			if (const std::shared_ptr<PeerDescriptor> local = _networkManager->GetLocalPeerDescriptor()) {
				name = UI::StripFormatting(local->PlayerName);
			}
		}
		UI::InGameConsole::WriteLine(UI::MessageLevel::Echo, Haxel::format("\f[c:#907060]{}:\f[/c] {}", Haxel::Containers::StringView(name), line));
		if (!_isLocalSession) {
			SendMessageToAll(line, true);
		}
		return true;
	}

	void MpLevelHandler::RecreatePlayer(Actors::Player* player, std::uint8_t flags)
	{
		if (_networkManager == nullptr || player == nullptr) {
			return;
		}
		const std::uint8_t spectating = ((flags & 0x02) != 0 ? 1 : 0);
		for (auto& [peer, descriptor] : _networkManager->GetPeers()) {
			if (descriptor != nullptr && descriptor->Player == player) {
				descriptor->SpectateState = std::uint8_t((descriptor->SpectateState & 0xF0) | spectating);
			}
		}
	}

	Haxel::Containers::StringView MpLevelHandler::GetTeamName(std::uint8_t team)
	{
		static constexpr const char* Names[MaxTeamCount] = {"Blue", "Red", "Green", "Yellow"};
		return (team < MaxTeamCount ? Names[team] : "Neutral");
	}

	bool MpLevelHandler::ChangePlayerTeam(Actors::Player* player, std::uint8_t team, bool force)
	{
		static_cast<void>(player);
		static_cast<void>(team);
		static_cast<void>(force);
		return false;
	}

	void MpLevelHandler::HandlePlayerWeaponChanged(Actors::Player* player, std::int32_t reason)
	{
		// The server's word goes to the player's own client; the host's players have no connection.
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		const Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		if (mpPlayer == nullptr || mpPlayer->_peerDescriptor == nullptr || mpPlayer->_peerDescriptor->RemotePeer.IsEmpty()) {
			return;
		}
		LevelPackets::Server::PlayerChangeWeapon packet;
		packet.ActorId = std::uint32_t(player->_playerIndex);
		packet.Weapon = std::uint8_t(player->_currentWeapon);
		packet.Reason = std::uint8_t(reason);
		PacketWriter writer;
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendTo(mpPlayer->_peerDescriptor->RemotePeer, std::uint8_t(ServerPacketType::PlayerChangeWeapon), writer.GetPayload());
	}

	bool MpLevelHandler::ProcessCommand(const Peer& peer, Haxel::Containers::StringView line, bool isAdmin)
	{
		static_cast<void>(peer);
		static_cast<void>(line);
		static_cast<void>(isAdmin);
		return false;
	}

	void MpLevelHandler::SendMessageToAll(Haxel::Containers::StringView message, bool fromServer)
	{
		LOGI("{}: {}", fromServer ? "Server" : "Player", message);
	}

	Haxel::Containers::StringView MpLevelHandler::GetLevelDisplayName() const
	{
		return (!_levelDisplayName.empty() ? Haxel::Containers::StringView(_levelDisplayName) : Haxel::Containers::StringView(_levelFileName));
	}

	LevelLoadOptions MpLevelHandler::GetDifficultyForLoading()
	{
		LevelLoadOptions options = LevelHandler::GetDifficultyForLoading();
		options.MultiplayerEvents = true;
		return options;
	}

	bool MpLevelHandler::SupportsStateSnapshots()
	{
		return false;
	}

	ServerConfiguration* MpLevelHandler::GetServerConfiguration()
	{
		return (_networkManager != nullptr ? &_networkManager->GetServerConfiguration() : nullptr);
	}

	PeerDescriptor* MpLevelHandler::GetPeerDescriptorOf(Actors::Player* player)
	{
		static_cast<void>(player);
		return nullptr;
	}

	bool MpLevelHandler::GetPeerDescriptorFlag(Actors::Player* player)
	{
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		return descriptor != nullptr && descriptor->SpectateState != 0;
	}

	std::uint8_t MpLevelHandler::GetFlagCount()
	{
		return std::uint8_t(_ctfFlagStates.size());
	}

	std::uint8_t MpLevelHandler::GetFlagState(std::uint8_t team)
	{
		return (team < _ctfFlagStates.size() ? _ctfFlagStates[team].State : 0);
	}

	Vorn::Vector2f MpLevelHandler::GetSpawnPointForPlayer(Actors::Player* player)
	{
		static_cast<void>(player);
		return {};
	}

	void MpLevelHandler::EndGame(Actors::Player* winner)
	{
		static_cast<void>(winner);
	}

	std::uint8_t MpLevelHandler::GetTeamCount()
	{
		return 2;
	}

	void MpLevelHandler::EndGameWithTeam(std::uint8_t team)
	{
		static_cast<void>(team);
	}
}
