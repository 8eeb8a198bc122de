// The multiplayer level as a level: its role, its construction and start, the answers and hooks of
// the single-player level it replaces, and what the game-mode rules see of it. Its input queries are
// in MpLevelHandler.Input.cpp.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Zelk2/Actors/Multiplayer/MpAuthoritativePlayer.h"
#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Multiplayer/IMpGameModeRules.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/UI/Canvas.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/Multiplayer/MpHUD.h"
#include "Zelk2/UI/Multiplayer/MpInGameLobby.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/I18n.h"

#include <algorithm>

namespace Zelk2::Multiplayer
{
	namespace
	{
		/** Other players farther than this from a boss's initiator are brought to the fight. */
		constexpr float BossGatherDistance = 128.0f;
		/** Frames of invulnerability after a hurt: Cooperation plays as the single-player game. */
		constexpr float CooperationHurtFrames = 180.0f;
		constexpr float CompetitiveHurtFrames = 80.0f;
		/** `SpectateState`'s own part (low four bits) when the server made the player a spectator. */
		constexpr std::uint8_t SpectatorByServer = 1;
		/** The characters' metadata, requested at the start so that a joining player's is ready. */
		constexpr const char* CharacterMetadata[] = {"Interactive/PlayerZelk", "Interactive/PlayerBrix", "Interactive/PlayerIvra"};
		/** The most words a command line has. */
		constexpr std::size_t CommandWordLimit = 3;
	}

	MpLevelHandler::MpLevelHandler(IRootController* root, NetworkManager* networkManager)
		: LevelHandler(root), _spawningEnabled(true), _localActorId(ServerActorId), _levelChangePending(false), _forceFullUpdate(true), _bossHealth(-1),
			_bossMaxHealth(0), _raceTrackBounds{}, _raceTrackReady(false), _networkManager(networkManager), _isServer(false), _isLocalSession(false)
	{
		// The role is the manager's state now; it never changes for this level.
		const NetworkState state = (networkManager != nullptr ? networkManager->GetState() : NetworkState::None);
		_isServer = (state == NetworkState::Server || state == NetworkState::LocalSession);
		_isLocalSession = (state == NetworkState::LocalSession);
	}

	MpLevelHandler::~MpLevelHandler()
	{
		// The overlays hang under the level's passes and read the level: they go before anything else.
		_inGameLobby.reset();
		_playerNamesCanvas.reset();
		// Two players that hit each other hold each other as their last attacker; the players still in
		// the level let go here, so that neither keeps the other alive past the level.
		for (Actors::Player* player : _players) {
			if (auto* authoritative = (player != nullptr ? player->As<Actors::Multiplayer::MpAuthoritativePlayer>() : nullptr)) {
				authoritative->_lastAttacker = nullptr;
			}
		}
	}

	bool MpLevelHandler::IsLocalSession() const
	{
		return _isLocalSession;
	}

	bool MpLevelHandler::IsServer() const
	{
		return _isServer;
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

	bool MpLevelHandler::ProcessCommand(const Peer& peer, Haxel::Containers::StringView line, bool isAdmin)
	{
		// Its least form knows one command, an administrator's on a server: "/set mode <keyword>".
		if (!isAdmin || !_isServer || line.empty() || line[0] != '/') {
			return false;
		}
		Haxel::Containers::StringView words[CommandWordLimit];
		std::size_t wordCount = 0;
		std::size_t at = 1;
		while (at < line.size()) {
			while (at < line.size() && line[at] == ' ') {
				at++;
			}
			const std::size_t start = at;
			while (at < line.size() && line[at] != ' ') {
				at++;
			}
			if (at == start) {
				break;
			}
			if (wordCount == CommandWordLimit) {
				return false;
			}
			words[wordCount++] = line.slice(start, at);
		}
		if (wordCount != 3 || words[0] != "set" || words[1] != "mode") {
			return false;
		}
		const MpGameMode mode = NetworkManager::StringToGameMode(words[2]);
		if (mode == MpGameMode::None) {
			return false;
		}
		static_cast<void>(SetGameMode(mode));
		SendMessage(peer, std::uint8_t(UI::MessageLevel::Reply),
			Vorn::I18n::Get().GetTranslationFormatted("Game mode set to \f[w:80]\f[c:#707070]{}\f[/c]\f[/w]", GetGameModeName(mode)));
		return true;
	}

	void MpLevelHandler::SendMessageToAll(Haxel::Containers::StringView message, bool fromServer)
	{
		LOGI("{}: {}", fromServer ? "Server" : "Player", message);
	}

	Haxel::Containers::StringView MpLevelHandler::GetLevelDisplayName() const
	{
		return (!_levelDisplayName.empty() ? Haxel::Containers::StringView(_levelDisplayName) : Haxel::Containers::StringView(_levelFileName));
	}

	std::unique_ptr<UI::HUD> MpLevelHandler::CreateHUD()
	{
		return std::make_unique<UI::Multiplayer::MpHUD>(this);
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
		const Actors::Multiplayer::MpPlayer* mpPlayer = Actors::Multiplayer::MpPlayer::FromActor(player);
		return (mpPlayer != nullptr ? mpPlayer->_peerDescriptor.get() : nullptr);
	}

	const Peer* MpLevelHandler::GetRemotePeerOf(Actors::Player* player)
	{
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		return (descriptor != nullptr && !descriptor->RemotePeer.IsEmpty() ? &descriptor->RemotePeer : nullptr);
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
		// The character the participant chose and its team; a player of nobody's enters as what it is.
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		Actors::PlayerType type = (player != nullptr ? player->_playerTypeInitial : Actors::PlayerType::Zelk);
		if (descriptor != nullptr && descriptor->PreferredPlayerType >= 1 && descriptor->PreferredPlayerType <= 3) {
			type = Actors::PlayerType(descriptor->PreferredPlayerType);
		}
		return GetSpawnPoint(type, descriptor != nullptr ? descriptor->Team : std::uint8_t(0));
	}

	void MpLevelHandler::EndGame(Actors::Player* winner)
	{
		static_cast<void>(winner);
	}

	std::uint8_t MpLevelHandler::GetTeamCount()
	{
		const std::uint8_t configured = (_networkManager != nullptr ? _networkManager->GetServerConfiguration().TeamCount : 0);
		return std::clamp(configured, std::uint8_t(2), std::uint8_t(MaxTeamCount));
	}

	void MpLevelHandler::EndGameWithTeam(std::uint8_t team)
	{
		static_cast<void>(team);
	}
	// Start and overlays.

	bool MpLevelHandler::Initialize(const LevelInitialization& levelInit)
	{
		if (_isServer && _networkManager != nullptr) {
			// A spectator the server made plays again in a new level; nobody has finished its race.
			for (auto& [peer, descriptor] : _networkManager->GetPeers()) {
				if (descriptor == nullptr) {
					continue;
				}
				if ((descriptor->SpectateState & 0x0F) == SpectatorByServer) {
					descriptor->SpectateState = 0;
				}
				descriptor->FinishedPosition = 0;
				descriptor->LastLapTime = 0.0f;
			}
		}

		// What the level makes while it starts is in every client's copy of the level already.
		_suppressRemoting = true;
		const bool started = LevelHandler::Initialize(levelInit);
		_suppressRemoting = false;
		if (!started) {
			return false;
		}

		RebuildRequiredAssets();

		if (_isServer) {
			_localActorId = ServerActorId;
			_autoTotalTreasure = (_networkManager != nullptr && _networkManager->GetServerConfiguration().TotalTreasureCollected == 0);
			if (!_isLocalSession && _networkManager != nullptr) {
				// A new level starts every peer over at its asset check; the players of the old level are gone.
				// The host's own players were spawned into this level already and stay in it.
				for (auto& [peer, descriptor] : _networkManager->GetPeers()) {
					if (descriptor == nullptr || descriptor->RemotePeer.IsEmpty()) {
						continue;
					}
					descriptor->LevelState = PeerDescriptor::Authenticated;
					descriptor->LastUpdateTime = 0;
					descriptor->HasLastValidPosition = false;
					descriptor->MoveBudgetTime = 0;
					descriptor->Player = nullptr;
				}
			}
		}

		ContentResolver& resolver = ContentResolver::Get();
		for (const char* path : CharacterMetadata) {
			static_cast<void>(resolver.RequestMetadata(path, false));
		}
		CreateOverlays();
		return true;
	}

	bool MpLevelHandler::Initialize(Haxel::IO::Stream& src, std::uint16_t version)
	{
		_suppressRemoting = true;
		const bool resumed = LevelHandler::Initialize(src, version);
		_suppressRemoting = false;
		if (!resumed) {
			return false;
		}
		_localActorId = ServerActorId;
		ApplyGameModeTeams(GetConfiguredGameMode());
		CreateOverlays();
		return true;
	}

	void MpLevelHandler::CreateOverlays()
	{
		// A dedicated server draws nothing and has nobody to pick a character.
		if (ContentResolver::Get().IsHeadless()) {
			return;
		}
		_playerNamesCanvas = std::make_unique<UI::Canvas>();
		_inGameLobby = std::make_unique<UI::Multiplayer::MpInGameLobby>(this);
		AttachOverlays();
	}

	void MpLevelHandler::AttachOverlays()
	{
		Vorn::SceneNode* node = GetActiveUpscalePass().GetNode();
		if (_playerNamesCanvas != nullptr && _playerNamesCanvas->GetParent() != node) {
			_playerNamesCanvas->SetParent(node);
		}
		if (_inGameLobby != nullptr && _inGameLobby->GetParent() != node) {
			_inGameLobby->SetParent(node);
		}
	}

	void MpLevelHandler::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		LevelHandler::OnInitializeViewport(width, height);
		// The layout may have changed which pass the user interface is drawn in.
		AttachOverlays();
	}

	MpGameMode MpLevelHandler::GetConfiguredGameMode() const noexcept
	{
		return (_networkManager != nullptr ? _networkManager->GetServerConfiguration().GameMode : MpGameMode::None);
	}

	bool MpLevelHandler::IsTeamGameMode(MpGameMode mode) noexcept
	{
		return mode == MpGameMode::TeamBattle || mode == MpGameMode::TeamRace || mode == MpGameMode::TeamTreasureHunt || mode == MpGameMode::CaptureTheFlag;
	}

	bool MpLevelHandler::IsRaceGameMode(MpGameMode mode) noexcept
	{
		return mode == MpGameMode::Race || mode == MpGameMode::TeamRace;
	}

	// Answers of the level.

	bool MpLevelHandler::IsPausable() const
	{
		return _isLocalSession;
	}

	bool MpLevelHandler::IsSugarRushAllowed() const
	{
		return GetConfiguredGameMode() == MpGameMode::Cooperation;
	}

	bool MpLevelHandler::IsEventTypeAllowed(EventType eventType) const
	{
		const MpGameMode mode = GetConfiguredGameMode();
		return !(eventType == EventType::GemCollectible && (mode == MpGameMode::TreasureHunt || mode == MpGameMode::TeamTreasureHunt));
	}

	bool MpLevelHandler::CanPlayersStack() const
	{
		return _isLocalSession;
	}

	float MpLevelHandler::GetHurtInvulnerableTime() const
	{
		return (GetConfiguredGameMode() == MpGameMode::Cooperation ? CooperationHurtFrames : CompetitiveHurtFrames);
	}

	bool MpLevelHandler::GetBossHealth(std::int32_t& health, std::int32_t& maxHealth)
	{
		if (_isServer) {
			return LevelHandler::GetBossHealth(health, maxHealth);
		}
		if (_bossMaxHealth <= 0) {
			health = 0;
			maxHealth = 0;
			return false;
		}
		health = _bossHealth;
		maxHealth = _bossMaxHealth;
		return true;
	}

	float MpLevelHandler::GetElapsedFrames() const
	{
		return LevelHandler::GetElapsedFrames();
	}

	Haxel::Containers::ArrayView<Actors::Player* const> MpLevelHandler::GetPlayers()
	{
		return LevelHandler::GetPlayers();
	}

	std::uint32_t MpLevelHandler::GetPlayerPalette(Actors::Player* player, std::uint32_t palette)
	{
		const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
		if (descriptor == nullptr || descriptor->Team >= MaxTeamCount || !IsPlayerPaletteForced(player)) {
			return palette;
		}
		return TeamColors[descriptor->Team];
	}

	bool MpLevelHandler::IsPlayerPaletteForced(Actors::Player* player)
	{
		static_cast<void>(player);
		return _networkManager != nullptr && _networkManager->GetServerConfiguration().ColorizePlayersByTeam && IsTeamGameMode(GetConfiguredGameMode());
	}

	// Hooks of the level.

	void MpLevelHandler::SetAmbientLight(Actors::Player* player, float value)
	{
		const float previous = (player != nullptr ? player->_ambientLightTarget : value);
		LevelHandler::SetAmbientLight(player, value);
		if (player != nullptr && value != previous) {
			SendPlayerAmbientLight(player, true, false, value);
		}
	}

	void MpLevelHandler::AddActor(std::shared_ptr<Actors::ActorBase> actor)
	{
		// A local session has nobody to replicate to; what the level makes while it starts every client makes too.
		if (actor == nullptr || !_isServer || _isLocalSession || _suppressRemoting) {
			LevelHandler::AddActor(std::move(actor));
			return;
		}
		const std::shared_ptr<Actors::ActorBase> added = actor;
		LevelHandler::AddActor(std::move(actor));
		ReplicateNewActor(added);
	}

	void MpLevelHandler::RegisterRemotingActor(Actors::ActorBase* actor)
	{
		Vorn::SpinLock::Guard guard(_lock);
		if (_remotingActors.find(actor) != _remotingActors.end()) {
			return;
		}
		// A player is known by its index; every other actor takes the lowest id no other holds.
		std::uint32_t id = FirstActorNetworkId;
		if (const Actors::Player* player = static_cast<const Actors::Player*>(actor->CastTo(Actors::Player::TypeId))) {
			id = std::uint32_t(player->_playerIndex);
		} else {
			while (_remoteActors.find(id) != _remoteActors.end()) {
				id++;
			}
		}
		RemotingActorInfo info;
		info.ActorID = id;
		_remotingActors.emplace(actor, std::move(info));
		// The server only marks the id as taken: the level's list owns the actor, and nothing here keeps it longer.
		_remoteActors.emplace(id, nullptr);
	}

	std::uint32_t MpLevelHandler::GetNetworkIdForSound(const Actors::ActorBase* actor, Haxel::Containers::StringView identifier, bool& excludeOwner)
	{
		excludeOwner = false;
		if (actor == nullptr) {
			return 0xFFFFFFFFu;
		}
		if (const Actors::Player* player = static_cast<const Actors::Player*>(const_cast<Actors::ActorBase*>(actor)->CastTo(Actors::Player::TypeId))) {
			// The owning client plays its own sounds, but for those the server alone knows of.
			excludeOwner = !(identifier.hasPrefix("EndOfLevel") || identifier.hasPrefix("Pickup") || identifier.hasPrefix("Weapon"));
			return std::uint32_t(player->_playerIndex);
		}
		Vorn::SpinLock::Guard guard(_lock);
		const auto found = _remotingActors.find(const_cast<Actors::ActorBase*>(actor));
		return (found != _remotingActors.end() ? found->second.ActorID : 0xFFFFFFFFu);
	}

	void MpLevelHandler::HandleBossActivated(Actors::ActorBase* boss, Actors::ActorBase* initiator)
	{
		LevelHandler::HandleBossActivated(boss, initiator);
		if (initiator == nullptr) {
			return;
		}
		const Vorn::Vector2f target = initiator->_position;
		for (Actors::Player* player : _players) {
			if (player == nullptr || player == initiator) {
				continue;
			}
			if (player->_sugarRushLeft > 1.0f) {
				player->_sugarRushLeft = 1.0f;
			}
			if (player->_hitPoints <= 0 || player->_playerType == Actors::PlayerType::Spectator) {
				continue;
			}
			const float dx = player->_position.X - target.X;
			const float dy = player->_position.Y - target.Y;
			if (dx * dx + dy * dy >= BossGatherDistance * BossGatherDistance) {
				player->WarpToPosition(target, WarpFlags::Default);
			}
		}
	}

	void MpLevelHandler::HandleLevelChange(LevelInitialization&& levelInit)
	{
		if (_playlistLevelPending) {
			_playlistLevelPending = false;
			if (_isServer && ApplyPlaylistEntry()) {
				return;
			}
		}
		levelInit.IsLocalSession = false;
		_root->ChangeLevel(std::move(levelInit));
	}

	void MpLevelHandler::HandleGameOver(Actors::Player* player)
	{
		if (_isLocalSession && GetConfiguredGameMode() == MpGameMode::Cooperation) {
			LevelHandler::HandleGameOver(player);
		}
	}

	void MpLevelHandler::HandlePlayerPushed(Actors::Player* player)
	{
		LevelHandler::HandlePlayerPushed(player);
		if (_isServer) {
			SendPlayerPosition(Actors::Multiplayer::MpPlayer::FromActor(player));
		}
	}

	void MpLevelHandler::ActivateSugarRush(Actors::Player* player)
	{
		if (player != nullptr && player->CastTo(Actors::Multiplayer::MpPeerPlayer::TypeId) != nullptr) {
			return;
		}
		LevelHandler::ActivateSugarRush(player);
	}

	void MpLevelHandler::PlayerExecuteRumble(Actors::Player* player, Haxel::Containers::StringView effectName)
	{
		if (_isServer && player != nullptr && player->CastTo(Actors::Multiplayer::MpPeerPlayer::TypeId) != nullptr) {
			return;
		}
		LevelHandler::PlayerExecuteRumble(player, effectName);
	}

	bool MpLevelHandler::SerializeResumableToStream(Haxel::IO::Stream& dest)
	{
		if (!_isLocalSession || GetConfiguredGameMode() != MpGameMode::Cooperation) {
			return false;
		}
		return LevelHandler::SerializeResumableToStream(dest);
	}

	// Operations whose own concerns come later, in their least form.

	void MpLevelHandler::SendLevelLoadedOrCharacter(std::uint8_t playerType, std::uint8_t team)
	{
		static_cast<void>(playerType);
		static_cast<void>(team);
		_lobbyForCharacterChange = false;
		if (_inGameLobby != nullptr) {
			_inGameLobby->SetVisible(false);
		}
	}
}
