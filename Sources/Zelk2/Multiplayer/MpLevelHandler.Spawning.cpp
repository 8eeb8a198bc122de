// Where, as what and in which team a player enters a multiplayer level: the host's players at the
// start, a joining peer's player, and a player replaced when its character or its spectating changes.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Zelk2/Actors/ActorActivationDetails.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/Actors/Multiplayer/MpHostPlayer.h"
#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/EventType.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/UI/HUD.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** The render layer of player 0; each further index draws one layer lower. */
		constexpr std::int32_t FirstPlayerLayer = 520;
		/** The player type of a spectator's body. */
		constexpr std::uint8_t SpectatorType = std::uint8_t(Actors::PlayerType::Spectator);
		/** Host player i stands this many pixels right of and above the spawn point per index. */
		constexpr float HostPlayerSpacing = 30.0f;
		/** The health of a player in a mode where nobody is meant to die. */
		constexpr std::int32_t UnlimitedHealth = std::numeric_limits<std::int32_t>::max();
		// Used when there is no configuration, or when it sets no health and the mode is not one
		// of the race or treasure modes.
		constexpr std::int32_t DefaultHealth = 5;
		constexpr float FramesPerSecond = 60.0f;
		/** `SetInvulnerability` kind: invulnerable without blinking. */
		constexpr std::int32_t InvulnerableWithoutBlinking = 1;
		/** The player indices a joining peer may get; past them every further player has the last resort. */
		constexpr std::int32_t FirstPeerPlayerIndex = 1;
		constexpr std::int32_t LastPeerPlayerIndex = 253;
		// Lies outside the range that is searched, so several players may hold it at once when the
		// range is full.
		constexpr std::int32_t NoFreePlayerIndex = 255;
		/** `SpectateState`: the spectating part (low four bits), the server's own reason, and free camera. */
		constexpr std::uint8_t SpectatingMask = 0x0F;
		constexpr std::uint8_t SpectatorByServer = 1;
		constexpr std::uint8_t FreeCameraFlag = 0x10;
		/** `CreateControllablePlayer` flags. */
		constexpr std::uint8_t ControlEnabledFlag = 0x01;
		constexpr std::uint8_t MayMoveFlag = 0x02;
		/** The player replaces one the client has: its screen does not fade in again. */
		constexpr std::uint8_t ReplacesPlayerFlag = 0x10;
		/** `MarkRemoteActorAsPlayer` flags of a full identity: the fur colours and the team follow. */
		constexpr std::uint8_t FullIdentityFlags = LevelPackets::Server::MarkRemoteActorAsPlayer::HasFurColors | LevelPackets::Server::MarkRemoteActorAsPlayer::HasTeam;
		/** The widest var-uint32 and var-int32, for the packets' capacities. */
		constexpr std::int64_t MaxVariableSize = 5;

		// Converts seconds to frames at 60 per second: 5 s gives 300. The product is taken in 64
		// bits and capped, since 40,000,000 s would give 2,400,000,000, more than a 32-bit integer
		// holds.
		std::int32_t toFrames(std::int32_t seconds)
		{
			return std::int32_t(std::min<std::int64_t>(std::int64_t(seconds) * std::int64_t(FramesPerSecond), std::numeric_limits<std::int32_t>::max()));
		}

		Actors::Multiplayer::MpPlayer* mpPlayerOf(Actors::Player* player)
		{
			return Actors::Multiplayer::MpPlayer::FromActor(player);
		}
	}

	// The host's players.

	void MpLevelHandler::SpawnPlayers(const LevelInitialization& init)
	{
		if (!_isServer || _networkManager == nullptr) {
			// A client's own player is the server's to give, with its own packet; until then the level
			// has only the HUD.
			_hud = CreateHUD();
			if (_hud != nullptr) {
				_hud->BeginFadeIn();
				AttachHUD();
			}
			return;
		}

		const ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		for (std::int32_t i = 0; i < LevelInitialization::MaxPlayerCount; i++) {
			const PlayerCarryOver& carryOver = init.PlayerCarryOvers[i];
			const std::uint8_t playerType = carryOver.Type;
			// Type 0 marks an unused slot. The loop goes on past it, so the players in use need
			// not fill the first slots.
			if (playerType == 0) {
				continue;
			}
			// Teams are handed out after the loop, so in a team mode each host player draws from
			// the points of team 0, or from all points if that team has none.
			const Vorn::Vector2f spawn = GetSpawnPoint(Actors::PlayerType(playerType), 0);
			std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetOrCreateLocalPeerDescriptor(i);
			// The low four bits alone decide. A state of 0x10, free camera without a spectating
			// reason, gives 0 here and the player enters as a playing one.
			const std::uint8_t spectating = (descriptor->SpectateState & SpectatingMask);
			descriptor->HasProgression = false;
			// Host players stand apart diagonally, each pulled back towards the spawn where its box is blocked.
			const Vorn::Vector2f position = FindFreeSpawnPosition(spawn, Vorn::Vector2f(HostPlayerSpacing * float(i), -HostPlayerSpacing * float(i)));

			std::shared_ptr<Actors::Player> player = CreatePlayer(i);
			if (player == nullptr) {
				continue;
			}
			if (Actors::Multiplayer::MpPlayer* mpPlayer = mpPlayerOf(player.get())) {
				mpPlayer->_peerDescriptor = descriptor;
			}
			descriptor->Player = player.get();
			// The body gets the spectator type while spectating, whatever character the carry-over
			// names. Health and the right to move are set after this call, on the initialised
			// player.
			activatePlayer(player.get(), position, spectating == 0 ? playerType : SpectatorType, i);
			if (spectating == 0) {
				player->_controllableExternal = _playersCanMove;
				player->_hitPoints = getInitialPlayerHealth();
			} else {
				player->_controllableExternal = true;
			}
			// The spectator type is not a character to return to, so the preference keeps its
			// earlier value. `RecreatePlayer` reads it to bring the player back into play.
			if (playerType != SpectatorType) {
				descriptor->PreferredPlayerType = playerType;
			}
			descriptor->LevelState = PeerDescriptor::PlayerSpawned;
			descriptor->LastLapTime = _elapsedFrames;
			descriptor->LapStartTime = Vorn::TimeStamp::Now();
			descriptor->PlayerName = PreferencesCache::GetDefaultPlayerName();
			descriptor->ClientFlags = PreferencesCache::PlayerColors;

			// Taken before the move below empties `player`. `_players` holds plain pointers, while
			// the shared ownership passes to `AddActor`.
			Actors::Player* ptr = player.get();
			_players.push_back(ptr);
			// The level is starting: remoting is suppressed, every client makes the host's players from their identities.
			AddActor(std::move(player));
			AssignViewport(ptr);
			ptr->ReceiveLevelCarryOver(ExitType(init.LastExitType), carryOver);
			if (spectating == 0) {
				ptr->SetInvulnerability(float(toFrames(configuration.SpawnInvulnerableSecs)), InvulnerableWithoutBlinking);
			}
		}

		// Runs once the loop has put every host player into `_players`, so that the teams are
		// shared out over all of them.
		ApplyGameModeTeams(configuration.GameMode);

		_hud = CreateHUD();
		_hud->BeginFadeIn();
		AttachHUD();
	}

	// Makes a host player and ties it to its local descriptor in both directions. It neither
	// initialises the player nor adds it to the level; `SpawnPlayers` does both afterwards.
	std::shared_ptr<Actors::Player> MpLevelHandler::CreatePlayer(std::int32_t playerIndex)
	{
		if (!_isServer || _networkManager == nullptr) {
			// A client's own player comes from the server; only a level restored from a state asks here.
			return LevelHandler::CreatePlayer(playerIndex);
		}
		std::shared_ptr<Actors::Multiplayer::MpHostPlayer> player = std::make_shared<Actors::Multiplayer::MpHostPlayer>();
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetOrCreateLocalPeerDescriptor(playerIndex);
		descriptor->HasProgression = false;
		descriptor->LevelState = PeerDescriptor::PlayerSpawned;
		descriptor->LastLapTime = _elapsedFrames;
		descriptor->LapStartTime = Vorn::TimeStamp::Now();
		descriptor->PlayerName = PreferencesCache::GetDefaultPlayerName();
		descriptor->ClientFlags = PreferencesCache::PlayerColors;
		descriptor->Player = player.get();
		// The descriptor is moved last, because the lines above still write through it.
		player->_peerDescriptor = std::move(descriptor);
		return player;
	}

	// A player replaced.

	void MpLevelHandler::RecreatePlayer(Actors::Player* player, std::uint8_t spectateState)
	{
		// Swaps a player for a new object under the same index and descriptor. The order is: save
		// the progress, take the old one out and announce its removal, build and initialise the
		// new one, add it, then tell its owner and the other peers.
		if (!_isServer || _networkManager == nullptr || player == nullptr) {
			return;
		}
		Actors::Multiplayer::MpPlayer* oldPlayer = mpPlayerOf(player);
		if (oldPlayer == nullptr || oldPlayer->_peerDescriptor == nullptr) {
			return;
		}
		// Held to the end: the old player lets go of it when the level removes it.
		const std::shared_ptr<PeerDescriptor> descriptor = oldPlayer->_peerDescriptor;
		PeerDescriptor& d = *descriptor;
		const ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		const std::int32_t playerIndex = player->_playerIndex;
		const bool hasRemotePeer = !d.RemotePeer.IsEmpty();

		// Read while the old player is still intact. `HasProgression` makes
		// `sendControllablePlayer` append this carry-over to the packet for a remote owner.
		d.CarryOver = player->PrepareLevelCarryOver();
		d.HasProgression = true;

		for (std::size_t i = 0; i < _players.size(); i++) {
			if (_players[i] == player) {
				// The last entry fills the gap, so the order of the list is not kept: removing B
				// from A, B, C, D leaves A, D, C.
				_players[i] = _players.back();
				_players.pop_back();
				break;
			}
		}
		const Vorn::Vector2f oldPosition(std::trunc(player->_position.X), std::trunc(player->_position.Y));
		// `player` is still used below, for the team choice and for its viewport, so the object
		// has to outlive this call in spite of its state.
		player->SetState(Actors::ActorState::Destroyed, true);

		if (!_isLocalSession) {
			// Goes out before the creation packet further down. Both name the same index, so in
			// the other order the clients would be told to remove the replacement.
			PacketWriter writer(MaxVariableSize);
			writer.WriteVariableUint32(std::uint32_t(playerIndex));
			_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::DestroyRemoteActor), writer.GetPayload());
		}

		std::shared_ptr<Actors::Player> newPlayer;
		if (hasRemotePeer) {
			// An owner on another machine gets a peer player and a local one a host player. Either
			// way the descriptor is attached before the initialisation further down.
			std::shared_ptr<Actors::Multiplayer::MpPeerPlayer> peerPlayer = std::make_shared<Actors::Multiplayer::MpPeerPlayer>();
			peerPlayer->_peerDescriptor = descriptor;
			peerPlayer->_furColor = d.ClientFlags;
			newPlayer = std::move(peerPlayer);
		} else {
			std::shared_ptr<Actors::Multiplayer::MpHostPlayer> hostPlayer = std::make_shared<Actors::Multiplayer::MpHostPlayer>();
			hostPlayer->_peerDescriptor = descriptor;
			newPlayer = std::move(hostPlayer);
		}
		Actors::Player* ptr = newPlayer.get();
		d.Player = ptr;
		d.SpectateState = spectateState;
		// A host player back in play stops watching somebody else; -1 stands for no spectated
		// player.
		if (!hasRemotePeer && spectateState == 0) {
			_spectatedPlayerIndex = -1;
		}

		// A new spectator stays where the old player stood, at whole pixels, while a player coming
		// back into play starts from a spawn point.
		if (spectateState != 0) {
			if (configuration.EnableFreeCamera) {
				// The flag sits above the four spectating bits, so both fit in one byte: state 1
				// becomes 0x11.
				d.SpectateState |= FreeCameraFlag;
			}
			activatePlayer(ptr, oldPosition, SpectatorType, playerIndex);
			ptr->_controllableExternal = true;
		} else {
			// Drawn before any new team is chosen, so the place follows the team the player has
			// held so far.
			const Vorn::Vector2f position = GetSpawnPoint(Actors::PlayerType(d.PreferredPlayerType), d.Team);
			// The team is chosen from the old player's place in the teams.
			activatePlayingPlayer(ptr, player, d, position, playerIndex);
			d.LapProgress = 0.0f;
		}

		addPlayerWithoutRemoting(std::move(newPlayer));

		if (hasRemotePeer) {
			// The owner learns of its new player here. The creation packet below is filtered
			// against the owner, as it would otherwise get a second actor for the same index.
			sendControllablePlayer(d, ptr, ReplacesPlayerFlag);
			if (ptr->_playerType != Actors::PlayerType::Spectator) {
				SyncPlayerWeapons(ptr);
			}
		} else {
			// The new host player starts from its initial state; the host's view follows it.
			d.HasProgression = false;
			RemoveViewport(player);
			AssignViewport(ptr);
			RequestViewportRefresh();
		}

		if (!_isLocalSession) {
			PacketWriter creation(std::int64_t(230 + (ptr->_metadata != nullptr ? ptr->_metadata->Path.size() : 0)));
			WriteRemoteActorCreation(creation.GetStream(), std::uint32_t(playerIndex), ptr);
			_networkManager->SendToFiltered(IsOtherPeerInGame(d.RemotePeer), NetworkChannel::Main, std::uint8_t(ServerPacketType::CreateRemoteActor), creation.GetPayload());
			PacketWriter identity(std::int64_t(d.PlayerName.size() + 11));
			WriteMarkRemoteActorAsPlayer(identity, std::uint32_t(playerIndex), d);
			_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer), identity.GetPayload());
		}
		// `BroadcastSpectateState` leaves out the player's own peer, so the owner is told
		// separately first.
		if (hasRemotePeer) {
			PacketWriter state(6);
			WriteSpectateState(state, std::uint32_t(playerIndex), d.SpectateState);
			_networkManager->SendTo(d.RemotePeer, std::uint8_t(ServerPacketType::PlayerSetProperty), state.GetPayload());
		}
		BroadcastSpectateState(ptr);

		if (spectateState == 0) {
			// Not sent here: the packets above carry the team the player had before.
			d.Team = ChooseTeamForPlayer(ptr, d.PreferredTeam);
			ptr->RefreshColorPalette();
			ptr->SetInvulnerability(float(toFrames(configuration.SpawnInvulnerableSecs)), InvulnerableWithoutBlinking);
		}

		if (GetLevelState() == LevelState::WaitingForPlayers) {
			// Counted after the swap, so a player who turned spectator no longer fills a place.
			// The result may be negative: a minimum of 2 with 3 playing gives -1.
			_missingPlayerCount = std::int32_t(configuration.MinPlayerCount) - countPlayingPlayers();
			if (!_isLocalSession) {
				SendLevelStateToAll();
			}
		}
	}

	// A joining peer.

	void MpLevelHandler::spawnReadyPeer(const Peer& peer, const std::shared_ptr<PeerDescriptor>& descriptor)
	{
		if (_networkManager == nullptr || descriptor == nullptr) {
			return;
		}
		PeerDescriptor& d = *descriptor;
		const ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		const std::int32_t levelState = GetLevelState();
		const std::uint8_t spectating = (d.SpectateState & SpectatingMask);
		// A peer comes in as a spectator if spawning is off, a boss is active, a round is running
		// that does not admit late players, or it was spectating already. One of these is enough.
		const bool asSpectator = (!_spawningEnabled || _activeBoss != nullptr || (levelState == LevelState::RoundRunning && !configuration.AllowJoinDuringRound) ||
			spectating != 0);
		d.LevelState = PeerDescriptor::PlayerSpawned;
		// The index counts as taken once the player is in `_players`, so no other peer may be
		// given one between this line and `addPlayerWithoutRemoting`.
		const std::int32_t playerIndex = findFreePlayerIndex();

		std::shared_ptr<Actors::Multiplayer::MpPeerPlayer> player = std::make_shared<Actors::Multiplayer::MpPeerPlayer>();
		player->_peerDescriptor = descriptor;
		player->_furColor = d.ClientFlags;
		Actors::Player* ptr = player.get();

		if (asSpectator) {
			const Vorn::Vector2f position = GetSpawnPoint(Actors::PlayerType(d.PreferredPlayerType), d.Team);
			LOGI("Spawning player {} \"{}\" [{}] as spectator", playerIndex, d.PlayerName, peer);
			activatePlayer(ptr, position, SpectatorType, playerIndex);
			ptr->_controllableExternal = true;
			// A reason the peer brought along is kept. Otherwise the server's own reason is set,
			// which also replaces any leftover flags; with free camera on, the state becomes 0x11.
			if (spectating == 0) {
				d.SpectateState = SpectatorByServer;
			}
			if (configuration.EnableFreeCamera) {
				d.SpectateState |= FreeCameraFlag;
			}
			addPlayerWithoutRemoting(std::move(player));
			d.Player = ptr;
			sendControllablePlayer(d, ptr, 0);
			PacketWriter state(6);
			WriteSpectateState(state, std::uint32_t(playerIndex), d.SpectateState);
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::PlayerSetProperty), state.GetPayload());
			BroadcastSpectateState(ptr);
			return;
		}

		// In Cooperation a joining player comes in where the others got to, in the light they have there.
		const bool atCheckpoint = (configuration.GameMode == MpGameMode::Cooperation && (_checkpointPos.X != 0.0f || _checkpointPos.Y != 0.0f));
		// A checkpoint at exactly (0, 0) counts as none reached, and the player then takes a spawn
		// point as in the other modes.
		const Vorn::Vector2f position = (atCheckpoint ? _checkpointPos : GetSpawnPoint(Actors::PlayerType(d.PreferredPlayerType), d.Team));
		LOGI("Spawning player {} \"{}\" [{}]", playerIndex, d.PlayerName, peer);
		// There is no old player to take a place in the teams from, so the new one stands in both
		// roles.
		activatePlayingPlayer(ptr, ptr, d, position, playerIndex);
		// Clears the whole byte. The test above looked at the low four bits, so a leftover free
		// camera flag could still be set here.
		d.SpectateState = 0;
		addPlayerWithoutRemoting(std::move(player));
		d.Player = ptr;
		// Chosen before `sendControllablePlayer`, which writes the team into its packet. The
		// player is in `_players` and linked from its descriptor by now.
		d.Team = ChooseTeamForPlayer(ptr, d.PreferredTeam);
		ptr->RefreshColorPalette();
		if (_autoTotalTreasure && (configuration.GameMode == MpGameMode::TreasureHunt || configuration.GameMode == MpGameMode::TeamTreasureHunt)) {
			// The treasure target follows the player count.
			ApplyLevelRules();
		}

		// `sendControllablePlayer` clears the flag once the carry-over is written, so it is read
		// beforehand for the weapon sync.
		const bool hadProgression = d.HasProgression;
		sendControllablePlayer(d, ptr, 0);
		if (hadProgression) {
			SyncPlayerWeapons(ptr);
		}
		if (atCheckpoint) {
			ptr->_checkpointAmbientLight = _checkpointAmbientLight;
			// The qualified call runs the base class's method and not an override, and the peer is
			// told by the separate packet after it.
			LevelHandler::SetAmbientLight(ptr, _checkpointAmbientLight);
			SendPlayerAmbientLight(ptr, true, true, _checkpointAmbientLight);
		}
		ptr->SetInvulnerability(float(toFrames(configuration.SpawnInvulnerableSecs)), InvulnerableWithoutBlinking);

		// Two zeros stand for no synced camera limit. Otherwise the joining peer gets the limits
		// together with the position of the first other player in the list.
		if (_syncedCameraLimit[0] != 0 || _syncedCameraLimit[1] != 0) {
			Vorn::Vector2f otherPosition;
			for (Actors::Player* other : _players) {
				if (other != ptr) {
					otherPosition = other->_position;
					break;
				}
			}
			PacketWriter limit(21);
			limit.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::CameraLimit));
			limit.WriteVariableUint32(std::uint32_t(playerIndex));
			limit.WriteVariableInt32(_syncedCameraLimit[0]);
			limit.WriteVariableInt32(_syncedCameraLimit[1]);
			limit.WriteVariableInt32(ToWhole(otherPosition.X));
			limit.WriteVariableInt32(ToWhole(otherPosition.Y));
			_networkManager->SendTo(peer, std::uint8_t(ServerPacketType::PlayerSetProperty), limit.GetPayload());
		}

		// The peer itself is filtered out, as it already has its own player from
		// `CreateControllablePlayer`. The identity after it is not filtered that way, and it names
		// the actor that this packet creates.
		PacketWriter creation(std::int64_t(230 + (ptr->_metadata != nullptr ? ptr->_metadata->Path.size() : 0)));
		WriteRemoteActorCreation(creation.GetStream(), std::uint32_t(playerIndex), ptr);
		_networkManager->SendToFiltered(IsOtherPeerInGame(peer), NetworkChannel::Main, std::uint8_t(ServerPacketType::CreateRemoteActor), creation.GetPayload());
		PacketWriter identity(std::int64_t(d.PlayerName.size() + 11));
		WriteMarkRemoteActorAsPlayer(identity, std::uint32_t(playerIndex), d);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::MarkRemoteActorAsPlayer), identity.GetPayload());

		if (levelState == LevelState::WaitingForPlayers) {
			// The new player is already in `_players` and counts. The spectator branch returned
			// earlier and left the number as it was, since a spectator fills no place.
			_missingPlayerCount = std::int32_t(configuration.MinPlayerCount) - countPlayingPlayers();
			if (!_isLocalSession) {
				SendLevelStateToAll();
			}
		}
	}

	// Counts the wait down in frames and gives the player control when it runs out. A cooldown of
	// 3 s starts at 180 and ends after 180 steps with a `timeMult` of 1.
	void MpLevelHandler::stepJoinCooldown(PeerDescriptor& descriptor, float timeMult)
	{
		if (descriptor.Player == nullptr || descriptor.JoinCooldown <= 0.0f) {
			return;
		}
		descriptor.JoinCooldown -= timeMult;
		// The step that reaches zero or less goes on to release the player. Later calls stop at
		// the first check, so the packet goes out once for each cooldown.
		if (descriptor.JoinCooldown > 0.0f) {
			return;
		}
		descriptor.Player->_controllableExternal = true;
		// A player on the host has no remote peer, and the flag set above is enough for it.
		if (!descriptor.RemotePeer.IsEmpty() && _networkManager != nullptr) {
			PacketWriter writer(6);
			writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::CanMove));
			writer.WriteVariableUint32(std::uint32_t(descriptor.Player->_playerIndex));
			writer.WriteValue<std::uint8_t>(1);
			_networkManager->SendTo(descriptor.RemotePeer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
		}
	}

	// What the peers hear of a player.

	void MpLevelHandler::BroadcastSpectateState(Actors::Player* player)
	{
		// Tells the other peers the state held in the descriptor, so the descriptor has to be
		// updated before the call. The player's own peer is left out and gets its copy from the
		// caller.
		if (!_isServer || _isLocalSession || _networkManager == nullptr || player == nullptr) {
			return;
		}
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		if (descriptor == nullptr) {
			return;
		}
		PacketWriter writer(6);
		WriteSpectateState(writer, std::uint32_t(player->_playerIndex), descriptor->SpectateState);
		_networkManager->SendToFiltered(IsOtherPeerInGame(descriptor->RemotePeer), NetworkChannel::Main, std::uint8_t(ServerPacketType::PlayerSetProperty),
			writer.GetPayload());
	}

	// Swaps the lowest byte of the colours for the team's and keeps the upper three. Colours of
	// 0x11223344 with a team value of 0x50 become 0x11223350.
	std::uint32_t MpLevelHandler::ColorPlayerByTeam(const ServerConfiguration* configuration, std::uint32_t colours, std::uint8_t team) noexcept
	{
		// The last test also keeps `team` inside `TeamColors`, which is indexed below.
		if (configuration == nullptr || !configuration->ColorizePlayersByTeam || !IsTeamGameMode(configuration->GameMode) || team >= MaxTeamCount) {
			return colours;
		}
		return (colours & 0xFFFFFF00u) | TeamColors[team];
	}

	void MpLevelHandler::WriteMarkRemoteActorAsPlayer(PacketWriter& writer, std::uint32_t playerIndex, const PeerDescriptor& descriptor)
	{
		LevelPackets::Server::MarkRemoteActorAsPlayer packet;
		packet.ActorId = playerIndex;
		packet.Flags = FullIdentityFlags;
		packet.PlayerName = descriptor.PlayerName;
		// The descriptor keeps the fur colours in `ClientFlags`, the same field that gives a peer
		// player its `_furColor`.
		packet.FurColors = descriptor.ClientFlags;
		packet.Team = descriptor.Team;
		LevelPackets::WritePacket(writer, packet);
	}

	// Writes the property first, then the index and the state. The direct packet to the owner and
	// the broadcast to the others share this layout.
	void MpLevelHandler::WriteSpectateState(PacketWriter& writer, std::uint32_t playerIndex, std::uint8_t spectateState)
	{
		writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::SpectateState));
		writer.WriteVariableUint32(playerIndex);
		writer.WriteValue<std::uint8_t>(spectateState);
	}

	// Shared steps.

	void MpLevelHandler::activatePlayingPlayer(Actors::Player* player, Actors::Player* teamOf, PeerDescriptor& descriptor, Vorn::Vector2f position,
		std::int32_t playerIndex)
	{
		// The manager is used without a check here, so callers must have made sure that it exists;
		// both do so at their start.
		const ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		if (configuration.ColorizePlayersByTeam && IsTeamGameMode(configuration.GameMode)) {
			// Before the initialisation, so that the palette it takes shows the team.
			descriptor.Team = ChooseTeamForPlayer(teamOf, descriptor.PreferredTeam);
		}
		// The initialisation comes before the health and the control flag, so that the values set
		// below are the ones that stay.
		activatePlayer(player, position, descriptor.PreferredPlayerType, playerIndex);
		player->_hitPoints = getInitialPlayerHealth();
		// A character change in a running round waits out the cooldown as much as a player who joins.
		if (GetLevelState() == LevelState::RoundRunning && configuration.JoinCooldownSecs != 0) {
			// The player stands still until `stepJoinCooldown` has counted this down. Without a
			// running round or a configured wait, it may move as soon as the level lets players
			// move.
			descriptor.JoinCooldown = float(toFrames(configuration.JoinCooldownSecs));
			player->_controllableExternal = false;
		} else {
			descriptor.JoinCooldown = 0.0f;
			player->_controllableExternal = _playersCanMove;
		}
		// The lap clock starts at the spawn, so time from before the player came in does not count
		// towards its lap.
		descriptor.LastLapTime = _elapsedFrames;
		descriptor.LapStartTime = Vorn::TimeStamp::Now();
	}

	// A configured health above 0 wins in any mode, so a setting of 10 gives 10 even in a race. At
	// 0 or below, the mode decides.
	std::int32_t MpLevelHandler::getInitialPlayerHealth() const
	{
		const ServerConfiguration* configuration = (_networkManager != nullptr ? &_networkManager->GetServerConfiguration() : nullptr);
		if (configuration == nullptr) {
			return DefaultHealth;
		}
		if (configuration->InitialPlayerHealth > 0) {
			return configuration->InitialPlayerHealth;
		}
		switch (configuration->GameMode) {
			case MpGameMode::Race:
			case MpGameMode::TeamRace:
			case MpGameMode::TreasureHunt:
			case MpGameMode::TeamTreasureHunt: return UnlimitedHealth;
			default: return DefaultHealth;
		}
	}

	// Passes the type and the index as the first two event parameters and leaves the others 0.
	// Player 3 is drawn on layer 520 - 3 = 517, behind the players with lower indices.
	void MpLevelHandler::activatePlayer(Actors::Player* player, Vorn::Vector2f position, std::uint8_t playerType, std::int32_t playerIndex)
	{
		std::uint8_t params[EventParameterSize] = {playerType, std::uint8_t(playerIndex)};
		Actors::ActorActivationDetails details;
		details.Level = this;
		details.Position = Vorn::Vector3i(ToWhole(position.X), ToWhole(position.Y), FirstPlayerLayer - playerIndex);
		details.EventParams = params;
		player->Initialize(details);
	}

	// Gives the lowest index not in use: with 1, 2 and 4 taken it returns 3. Index 0 is not
	// offered, as it belongs to the first host player.
	std::int32_t MpLevelHandler::findFreePlayerIndex() const
	{
		bool used[LastPeerPlayerIndex + 1] = {};
		for (const Actors::Player* player : _players) {
			// The range check keeps the write inside `used`, which ends at 253. A player holding
			// 255 would otherwise write past its end.
			if (player != nullptr && player->_playerIndex >= FirstPeerPlayerIndex && player->_playerIndex <= LastPeerPlayerIndex) {
				used[player->_playerIndex] = true;
			}
		}
		for (std::int32_t index = FirstPeerPlayerIndex; index <= LastPeerPlayerIndex; index++) {
			if (!used[index]) {
				return index;
			}
		}
		return NoFreePlayerIndex;
	}

	// Counts by the body's current type, so a player turned spectator drops out as soon as its
	// replacement is in the list.
	std::int32_t MpLevelHandler::countPlayingPlayers() const
	{
		std::int32_t count = 0;
		for (const Actors::Player* player : _players) {
			count += (player != nullptr && player->_playerType != Actors::PlayerType::Spectator ? 1 : 0);
		}
		return count;
	}

	void MpLevelHandler::sendControllablePlayer(PeerDescriptor& descriptor, Actors::Player* player, std::uint8_t extraFlags)
	{
		// Without a remote owner there is nobody to send to, but the flag is still cleared so that
		// a later call does not take the old carry-over for a new one.
		if (_networkManager == nullptr || descriptor.RemotePeer.IsEmpty()) {
			descriptor.HasProgression = false;
			return;
		}
		PacketWriter writer(16);
		writer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
		writer.WriteValue<std::uint8_t>(std::uint8_t(player->_playerType));
		writer.WriteVariableInt32(player->_hitPoints);
		// The bits are independent and add up: a replacement (0x10) that has control (0x01) and
		// may move (0x02) sends 0x13.
		writer.WriteValue<std::uint8_t>(
			std::uint8_t(extraFlags | (player->_controllable ? ControlEnabledFlag : 0) | (player->_controllableExternal ? MayMoveFlag : 0)));
		writer.WriteValue<std::uint8_t>(descriptor.Team);
		writer.WriteVariableInt32(ToWhole(player->_position.X));
		writer.WriteVariableInt32(ToWhole(player->_position.Y));
		// This byte tells the reader whether a carry-over follows, so it must agree with the
		// condition below.
		writer.WriteValue<std::uint8_t>(descriptor.HasProgression ? 1 : 0);
		if (descriptor.HasProgression) {
			WritePlayerCarryOver(writer.GetStream(), descriptor.CarryOver);
		}
		descriptor.HasProgression = false;
		_networkManager->SendTo(descriptor.RemotePeer, std::uint8_t(ServerPacketType::CreateControllablePlayer), writer.GetPayload());
	}

	void MpLevelHandler::addPlayerWithoutRemoting(std::shared_ptr<Actors::Player> player)
	{
		// The plain pointer is stored before the move empties `player`; the level takes over the
		// ownership through `AddActor`.
		_players.push_back(player.get());
		// Every client learns of a player from its identity, not from a network id of the actor's own.
		_suppressRemoting = true;
		AddActor(std::move(player));
		// Switched back at once, or actors added later would go without their remoting too.
		_suppressRemoting = false;
	}
}
