// The server's answers to the client packets of a running level: what it checks, which state of the
// peer it changes, what it replies and when it kicks. Bookkeeping of the peer is done on the network
// thread; whatever touches players or the rules is posted to the main thread, where the peer is looked
// up again, since it may have left in between.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Utf8.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Application.h"
#include "Vorn/Base/FrameTimer.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Base/TimeStamp.h"
#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"

#include <atomic>

using Haxel::Containers::ArrayView;

namespace Zelk2::Multiplayer
{
	using namespace PacketHandling;

	namespace
	{
		/** The largest actor call a client may send. */
		constexpr std::size_t MaxRpcPayload = 4096;

		/** `ShowInGameLobby` flags: take the settings, show the lobby, a welcome text follows. */
		constexpr std::uint8_t LobbyApplySettings = 0x01;
		constexpr std::uint8_t LobbyShow = 0x02;
		constexpr std::uint8_t LobbyHasText = 0x04;

		/** Weapon-change reasons: the client asked for it; the client asked and was refused. */
		constexpr std::int32_t WeaponChangeRequested = 1;
		constexpr std::int32_t WeaponChangeRefused = 2;
		/** `RecreatePlayer`'s spectate state of a player who asked to spectate. */
		constexpr std::uint8_t RecreateAsSpectator = 0x02;
		/** Chat message types of the team answers. */
		constexpr std::uint8_t InfoMessage = 3;
		constexpr std::uint8_t WarningMessage = 7;
		/** A lap warp passed again within this many frames of the last counted lap is not a lap. */
		constexpr float MinLapFrames = 120.0f;

		std::atomic<MpLevelHandler::FrameNumberSource> frameNumberSource{nullptr};

		std::uint32_t currentFrameNumber()
		{
			if (const MpLevelHandler::FrameNumberSource source = frameNumberSource.load(std::memory_order_relaxed)) {
				return source();
			}
			const Vorn::FrameTimer* timer = Vorn::GetApplication().GetFrameTimer();
			return (timer != nullptr ? timer->GetFrameCount() : 0);
		}

		bool isPlayerType(std::uint8_t type)
		{
			return (type >= 1 && type <= 3);
		}

		/** A peer's descriptor with its player, looked up on the main thread. */
		struct PeerPlayer
		{
			std::shared_ptr<PeerDescriptor> Descriptor;
			Actors::Player* Player = nullptr;
		};

		/**
			The peer's player, when the peer still has a descriptor with one and, for a packet that names an
			actor (`actorId` not null), that actor is the peer's own player. Null otherwise: the peer may
			have left, or not spawned yet.
		*/
		PeerPlayer findPeerPlayer(NetworkManager* manager, const Peer& peer, const std::uint32_t* actorId)
		{
			PeerPlayer found;
			if (manager == nullptr) {
				return found;
			}
			found.Descriptor = manager->GetPeerDescriptor(peer);
			if (found.Descriptor == nullptr || found.Descriptor->Player == nullptr) {
				return PeerPlayer();
			}
			if (actorId != nullptr && std::uint32_t(found.Descriptor->Player->_playerIndex) != *actorId) {
				return PeerPlayer();
			}
			found.Player = found.Descriptor->Player;
			return found;
		}

		/**
			Reads a packet that names the sender's player and posts `action` (owner, packet) to the main
			thread, where it runs only while the sender still has that player.
		*/
		template<class TPacket, class TAction>
		void postForPeerPlayer(MpLevelHandler& level, ClientPacketType type, const Peer& peer, ArrayView<const std::uint8_t> data, TAction&& action)
		{
			TPacket packet;
			if (!ReadOrDrop(type, data, packet)) {
				return;
			}
			level.InvokeAsync([&level, peer, packet, action = std::forward<TAction>(action)]() {
				const PeerPlayer owner = findPeerPlayer(level.GetNetworkManager(), peer, &packet.ActorId);
				if (owner.Player != nullptr) {
					action(owner, packet);
				}
			});
		}
	}

	void MpLevelHandler::SetFrameNumberSource(FrameNumberSource source) noexcept
	{
		frameNumberSource.store(source, std::memory_order_relaxed);
	}

	std::uint32_t MpLevelHandler::GetFrameNumber() noexcept
	{
		return currentFrameNumber();
	}

	bool MpLevelHandler::HandleClientPacketRpc(const Peer& peer, PacketData data)
	{
		if (data.size() > MaxRpcPayload) {
			LogMalformed(ClientPacketType::Rpc);
			return true;
		}
		InvokeAsync([this, peer, payload = CopyOf(data)]() {
			LevelPackets::Rpc packet;
			if (LevelPackets::ReadPacket(ArrayView<const std::uint8_t>(payload.data(), payload.size()), packet) != PacketReadResult::Read) {
				return;
			}
			// Any peer in game may call any replicated actor: the protocol names no owner.
			std::shared_ptr<Actors::ActorBase> target;
			{
				Vorn::SpinLock::Guard guard(_lock);
				for (const auto& entry : _remotingActors) {
					if (entry.second.ActorID == packet.ActorId) {
						target = entry.first->weak_from_this().lock();
						break;
					}
				}
			}
			if (target == nullptr) {
				LOGW("[MP] ClientPacketType::Rpc [{}] - id: {}, {} bytes - Actor not found", peer, packet.ActorId, packet.Data.size());
				return;
			}
			// The actor reads its own bytes from where the id ends.
			Haxel::IO::MemoryStream stream(payload.data(), std::int64_t(payload.size()));
			stream.Seek(std::int64_t(payload.size() - packet.Data.size()), Haxel::IO::SeekOrigin::Begin);
			target->OnRpcReceived(stream);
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
		// Only a peer whose assets were checked reports its level; an earlier report skipped a step, and a
		// level start puts every peer back to the check.
		const std::uint32_t state = descriptor->LevelState.load();
		if (state < PeerDescriptor::LoadingLevel) {
			LOGW("[MP] ClientPacketType::LevelReady [{}] - Peer is in state {}", peer, state);
			return true;
		}
		descriptor->EnableLedgeClimb = ((packet.Flags & 0x02) != 0);
		std::uint32_t expected = PeerDescriptor::LoadingLevel;
		if (descriptor->LevelState.compare_exchange_strong(expected, PeerDescriptor::LevelLoaded)) {
			// The boss bar the peers were last sent is unknown to this one: the next frame sends it again.
			InvokeAsync([this]() { _bossHealth = -1; });
		}
		// Asked again whenever the peer reports its level while it has no character yet.
		if (descriptor->PreferredPlayerType == 0) {
			const std::shared_ptr<const ServerConfiguration> configuration = _networkManager->GetServerConfigurationSnapshot();
			LevelPackets::Server::ShowInGameLobby lobby;
			lobby.Flags = LobbyApplySettings | LobbyShow | LobbyHasText;
			lobby.AllowedPlayerTypes = configuration->AllowedPlayerTypes;
			lobby.HasWelcomeMessage = true;
			// A client drops a lobby whose text is longer than it reads: a long configured text is cut, not the lobby lost.
			const Haxel::Containers::StringView welcome = configuration->WelcomeMessage;
			lobby.WelcomeMessage = Haxel::Containers::StringView(welcome.data(), Haxel::Utf8::CutPosition(welcome.data(), welcome.size(), LevelPackets::MaxWelcomeMessageLength));
			PacketWriter writer;
			LevelPackets::WritePacket(writer, lobby);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::ShowInGameLobby), writer.GetPayload());
		}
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
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		// One answer per asset list: the first moves the peer on, whatever it says.
		std::uint32_t state = PeerDescriptor::Authenticated;
		if (descriptor == nullptr || !descriptor->LevelState.compare_exchange_strong(state, PeerDescriptor::LoadingLevel)) {
			LOGW("[MP] ClientPacketType::ValidateAssetsResponse [{}] - Invalid state ({})", peer, descriptor != nullptr ? state : 0u);
			return true;
		}

		// The reader refuses a path above its bound at once; every other fault is known after the whole list.
		LevelPackets::Client::ValidateAssetsResponse packet;
		bool malformed = (LevelPackets::ReadPacket(data, packet) != PacketReadResult::Read || packet.Assets.size() != _requiredAssets.size());
		Haxel::Containers::SmallVector<const RequiredAsset*, 6> missing;
		if (!malformed) {
			for (const LevelPackets::Client::AssetAnswer& answer : packet.Assets) {
				const RequiredAsset* required = nullptr;
				for (const RequiredAsset& asset : _requiredAssets) {
					if (std::uint8_t(asset.Type) == answer.AssetType && Haxel::Containers::StringView(asset.Name) == answer.Path) {
						required = &asset;
						break;
					}
				}
				if (required == nullptr) {
					malformed = true;
				} else if (required->Size != answer.FileSize || required->Crc32 != answer.Crc32) {
					missing.push_back(required);
				}
			}
		}
		if (malformed) {
			LOGW("[MP] ClientPacketType::ValidateAssetsResponse [{}] - Malformed packet", peer);
			_networkManager->Kick(peer, Reason::InvalidParameter);
			return true;
		}

		LOGI("[MP] ClientPacketType::ValidateAssetsResponse [{}] - {} missing assets", peer, missing.size());
		if (missing.empty()) {
			Haxel::IO::MemoryStream loadLevel(64);
			WriteLoadLevel(loadLevel);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::LoadLevel), BytesOf(loadLevel));
			return true;
		}
		if (!_networkManager->GetServerConfigurationSnapshot()->AllowAssetStreaming) {
			_networkManager->Kick(peer, Reason::AssetStreamingNotAllowed);
			return true;
		}
		// The stream ends with `LoadLevel`; a stream that cannot start logs why and leaves the peer loading.
		static_cast<void>(StartAssetStreaming(peer, std::move(descriptor), std::move(missing)));
		return true;
	}

	bool MpLevelHandler::HandleClientPacketForceResyncActors(const Peer& peer, PacketData data)
	{
		// The dispatcher lets through one request a second of a peer in game.
		static_cast<void>(peer);
		static_cast<void>(data);
		_forceFullUpdate.store(true, std::memory_order_release);
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerReady(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerReady packet;
		if (!ReadOrDrop(ClientPacketType::PlayerReady, data, packet)) {
			return true;
		}
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		const std::uint32_t state = (descriptor != nullptr ? descriptor->LevelState.load() : std::uint32_t(PeerDescriptor::Connected));
		if (state != PeerDescriptor::LevelLoaded && state != PeerDescriptor::LevelSynchronized) {
			LOGW("[MP] ClientPacketType::PlayerReady [{}] - Invalid state", peer);
			return true;
		}
		if (!isPlayerType(packet.PreferredPlayerType)) {
			LOGW("[MP] ClientPacketType::PlayerReady [{}] - Invalid preferred player type", peer);
			return true;
		}
		descriptor->PreferredPlayerType = packet.PreferredPlayerType;
		// An administrator's team stays whatever the player asks.
		if (!descriptor->IsTeamLocked) {
			descriptor->PreferredTeam = packet.PreferredTeam;
		}
		LOGI("[MP] ClientPacketType::PlayerReady [{}] - name: \"{}\", type: {}, team: {}", peer, descriptor->PlayerName,
			std::uint32_t(packet.PreferredPlayerType), std::uint32_t(packet.PreferredTeam));
		InvokeAsync([this, peer]() {
			// A peer whose level state was sent spawns at the next synchronisation; one still loaded goes
			// there straight from its state, now that it has a character. The synchronisation may have
			// done so already since this was posted: the peer then waits to spawn, or has spawned.
			std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
			std::uint32_t expected = PeerDescriptor::LevelSynchronized;
			if (descriptor != nullptr && (descriptor->LevelState.compare_exchange_strong(expected, PeerDescriptor::ReadyToSpawn) ||
											 expected == PeerDescriptor::LevelLoaded || expected == PeerDescriptor::ReadyToSpawn ||
											 expected == PeerDescriptor::PlayerSpawned)) {
				return;
			}
			LOGW("[MP] ClientPacketType::PlayerReady [{}] - Invalid state", peer);
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerUpdate(const Peer& peer, PacketData data)
	{
		// Taken as it arrives: the drawing's history counts from when the report came, not from when the frame ran it.
		const std::int64_t receivedAtMs = std::int64_t(PacketHandling::NowMs());
		postForPeerPlayer<LevelPackets::Client::PlayerUpdate>(*this, ClientPacketType::PlayerUpdate, peer, data, [receivedAtMs](const PeerPlayer& owner, const auto& packet) {
			auto* player = static_cast<Actors::Multiplayer::MpPeerPlayer*>(owner.Player->CastTo(Actors::Multiplayer::MpPeerPlayer::TypeId));
			if (player == nullptr) {
				return;
			}
			const Vorn::Vector2f pos(packet.PositionX, packet.PositionY);
			// The history looks at the player as it was before this report.
			player->ReceiveReportedPosition(receivedAtMs, pos);
			player->_reportedFlags = packet.Flags;
			player->SetPosition(pos);
			player->_velocity = Vorn::Vector2f(packet.SpeedX, packet.SpeedY);
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerKeyPress(const Peer& peer, PacketData data)
	{
		postForPeerPlayer<LevelPackets::Client::PlayerKeyPress>(*this, ClientPacketType::PlayerKeyPress, peer, data, [](const PeerPlayer& owner, const auto& packet) {
			auto* player = static_cast<Actors::Multiplayer::MpPeerPlayer*>(owner.Player->CastTo(Actors::Multiplayer::MpPeerPlayer::TypeId));
			if (player == nullptr) {
				return;
			}
			// The previous mask is the last one of an earlier frame: several reports within one frame
			// replace the current mask only, so that a press and its release in one frame is still a hit.
			const std::uint32_t frame = currentFrameNumber();
			if (player->_pressedActionsFrame != frame) {
				player->_pressedActionsFrame = frame;
				player->_previousPressedActions = player->_pressedActions;
			}
			player->_pressedActions = packet.PressedActions;
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerChangeWeapon(const Peer& peer, PacketData data)
	{
		postForPeerPlayer<LevelPackets::Client::PlayerChangeWeapon>(*this, ClientPacketType::PlayerChangeWeapon, peer, data, [this](const PeerPlayer& owner, const auto& packet) {
			if (packet.Weapon < std::uint8_t(Actors::WeaponType::Count) && owner.Player->_inventory.weaponAmmo[packet.Weapon] != 0) {
				owner.Player->SetCurrentWeapon(Actors::WeaponType(packet.Weapon), WeaponChangeRequested);
			} else {
				// The client shows a weapon it cannot hold: it is told the one it holds.
				HandlePlayerWeaponChanged(owner.Player, WeaponChangeRefused);
			}
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerSpectateRequest(const Peer& peer, PacketData data)
	{
		postForPeerPlayer<LevelPackets::Client::PlayerSpectateRequest>(*this, ClientPacketType::PlayerSpectateRequest, peer, data, [this, peer](const PeerPlayer& owner, const auto& packet) {
			if (!_networkManager->GetServerConfiguration().EnableSpectate) {
				return;
			}
			PeerDescriptor& descriptor = *owner.Descriptor;
			// Only 0 and 1 have a meaning; any other request is one to spectate.
			const bool start = (packet.Spectate != 0);
			if (start == ((descriptor.SpectateState & 0x0F) != 0)) {
				return;
			}
			// A spectator comes back only when the round admits it; the refusal tells the peer why.
			if (!start && !SendJoinRefused(peer, descriptor.FinishedPosition, descriptor.SpectateState)) {
				return;
			}
			LOGI("Player {} \"{}\" [{}] {} spectating", owner.Player->_playerIndex, descriptor.PlayerName, peer, start ? "started" : "stopped");
			// The round-end check a departing last player may trigger comes with the round rules.
			RecreatePlayer(owner.Player, start ? RecreateAsSpectator : std::uint8_t(0));
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerAckWarped(const Peer& peer, PacketData data)
	{
		const std::int64_t receivedAtMs = std::int64_t(PacketHandling::NowMs());
		postForPeerPlayer<LevelPackets::Client::PlayerAckWarped>(*this, ClientPacketType::PlayerAckWarped, peer, data, [receivedAtMs](const PeerPlayer& owner, const auto& packet) {
			static_cast<void>(packet);
			auto* player = static_cast<Actors::Multiplayer::MpPeerPlayer*>(owner.Player->CastTo(Actors::Multiplayer::MpPeerPlayer::TypeId));
			if (player == nullptr) {
				return;
			}
			// The warp's target is the server's own position: the drawing starts there, with nothing to slide
			// from, and the player is back in play.
			player->RefillHistory(receivedAtMs, player->_position);
			player->_positionConfirmed = true;
			player->_teleported = true;
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerChangeCharacter(const Peer& peer, PacketData data)
	{
		postForPeerPlayer<LevelPackets::Client::PlayerChangeCharacter>(*this, ClientPacketType::PlayerChangeCharacter, peer, data, [this, peer](const PeerPlayer& owner, const auto& packet) {
			if (!isPlayerType(packet.PlayerType)) {
				LOGW("[MP] ClientPacketType::PlayerChangeCharacter [{}] - Invalid player type", peer);
				return;
			}
			PeerDescriptor& descriptor = *owner.Descriptor;
			if (!SendJoinRefused(peer, descriptor.FinishedPosition, descriptor.SpectateState)) {
				return;
			}
			const std::uint32_t type = packet.PlayerType;
			if ((_networkManager->GetServerConfiguration().AllowedPlayerTypes & (1u << (type - 1))) == 0) {
				LOGW("[MP] ClientPacketType::PlayerChangeCharacter [{}] - Player type {} not allowed", peer, type);
				return;
			}
			LOGI("Player {} \"{}\" [{}] changing character to {}", owner.Player->_playerIndex, descriptor.PlayerName, peer, type);
			descriptor.PreferredPlayerType = packet.PlayerType;
			RecreatePlayer(owner.Player, 0);
		});
		return true;
	}

	bool MpLevelHandler::HandleClientPacketPlayerChangeTeamRequest(const Peer& peer, PacketData data)
	{
		LevelPackets::Client::PlayerChangeTeamRequest packet;
		if (!ReadOrDrop(ClientPacketType::PlayerChangeTeamRequest, data, packet)) {
			return true;
		}
		const std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetPeerDescriptor(peer);
		if (descriptor == nullptr || descriptor->Player == nullptr) {
			return true;
		}
		InvokeAsync([this, peer, team = packet.Team]() {
			// The player's id is read here, where its actor lives: the network thread could meet it being replaced.
			const PeerPlayer owner = findPeerPlayer(_networkManager, peer, nullptr);
			if (owner.Player == nullptr || !_isServer) {
				return;
			}
			LOGI("Player {} \"{}\" [{}] requesting team change to {}", owner.Player->_playerIndex, owner.Descriptor->PlayerName, peer, std::uint32_t(team));
			if (ChangePlayerTeam(owner.Player, team, false)) {
				SendMessage(peer, InfoMessage, Vorn::I18n::Get().GetTranslationFormatted("You joined the {} team", GetTeamName(team)));
			} else {
				SendMessage(peer, WarningMessage, Vorn::I18n::Get().GetTranslation("Cannot change team right now"));
			}
		});
		return true;
	}

	void MpLevelHandler::HandlePlayerWarped(Actors::Player* player, const Vorn::Vector2f& prevPos, WarpFlags flags)
	{
		LevelHandler::HandlePlayerWarped(player, prevPos, flags);
		if (!_isServer || player == nullptr || (flags & WarpFlags::CountsLap) != WarpFlags::CountsLap) {
			return;
		}
		Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		if (mpPlayer == nullptr || mpPlayer->_peerDescriptor == nullptr) {
			return;
		}
		PeerDescriptor& descriptor = *mpPlayer->_peerDescriptor;
		// A lap warp passed twice in a row (a player bouncing on it) counts once; a time before the last
		// lap's is a new round's clock.
		const float elapsed = GetElapsedFrames();
		const float sinceLastLap = elapsed - descriptor.LastLapTime;
		if (sinceLastLap >= 0.0f && sinceLastLap <= MinLapFrames) {
			LOGW("Player {} \"{}\" attempted to increment laps twice in a row", player->_playerIndex, descriptor.PlayerName);
			return;
		}
		descriptor.Laps++;
		descriptor.LapStartTime = Vorn::TimeStamp::Now();
		descriptor.LapProgress = 0.0f;
		descriptor.LastLapTime = elapsed;
		LOGI("Player {} \"{}\" finished lap ({})", player->_playerIndex, descriptor.PlayerName, descriptor.Laps);
	}
}
