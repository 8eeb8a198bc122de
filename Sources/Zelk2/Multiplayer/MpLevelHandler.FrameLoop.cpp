// The multiplayer clock around the level's own frame: the sounds waiting for a network id, the
// client's input and movement reports, the server's peer checks, the round's level states with their
// countdowns, capture the flag and the time limit, the end of a round with the championship and the
// playlist, and the webhook events of the level and its rounds. The actor update itself is
// MpLevelHandler.ActorUpdate.cpp.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Format.h"
#include "Shared/Base/Log.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/Graphics/RenderFrame.h"
#include "Zelk2/Actors/Multiplayer/MpPeerPlayer.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServicePause.h"
#include "Zelk2/Multiplayer/WebhookClient.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/UI/InGameConsole.h"

#include <algorithm>
#include <cmath>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::Multiplayer::MpPeerPlayer;
using Zelk2::Actors::Multiplayer::MpPlayer;

namespace Zelk2::Multiplayer
{
	namespace
	{
		using namespace LevelState;

		/** A tick runs when the update timer falls below 0; it then restarts here. */
		constexpr float UpdateInterval = 2.0f;
		/** The scoreboard and team updates, once a second. */
		constexpr float PeriodicSyncFrames = 60.0f;
		// Loaded into the race position timer when a round begins and again after each
		// recalculation in stepLevelState.
		constexpr float RacePositionsFrames = 15.0f;
		// Timers here count in frames, not seconds, so configured seconds are multiplied by this
		// when loaded: 5 seconds become 300. Idle time is divided by it for the way back.
		constexpr float FramesPerSecond = 60.0f;

		/** `PlaySfx`'s initial capacity beyond the identifier. */
		constexpr std::size_t PlaySfxOverhead = 13;
		/** `LevelReady` flag: the "Ledge Climbing" preference is on. */
		constexpr std::uint8_t LedgeClimbingFlag = 0x02;
		/** `SetInvulnerability` kind: without blinking. */
		constexpr std::int32_t SteadyInvulnerability = 1;

		// `PlayerUpdate` flags.
		constexpr std::uint32_t UpdateFacingLeft = 0x10;
		// The low four bits of the same word carry the special move, so a flag must stay at 0x10
		// or above. A visible player facing left in move 3 is sent as 0x33.
		constexpr std::uint32_t UpdateVisible = 0x20;
		constexpr std::uint32_t UpdateHasAcknowledgement = 0x100;
		constexpr std::uint32_t UpdateContinuousJump = 0x200;
		constexpr std::uint32_t UpdateMenuOpen = 0x1000;
		constexpr std::uint32_t UpdateConsoleOpen = 0x2000;

		/** Capture the flag: flag states, and how near a player must come to a flag. */
		constexpr std::uint8_t FlagHome = 0;
		// In this state CarrierID holds the carrier's player index and the flag has no fixed
		// position. Dropping or capturing the flag sets CarrierID back to -1.
		constexpr std::uint8_t FlagTaken = 1;
		// A dropped flag is found at DropPosition, a flag at home at HomePosition.
		constexpr std::uint8_t FlagDropped = 2;
		// The comparison is strict the other way round: a distance of exactly 40 still counts as
		// reached.
		constexpr float FlagReach = 40.0f;
		/** A carried flag is shown this far above its carrier. */
		constexpr float FlagCarryHeight = 20.0f;

		/** Webhook colours and texts. */
		constexpr std::uint32_t LevelEventColor = 9414890;
		constexpr std::uint32_t FlagCapturedColor = 15912558;
		constexpr StringView EmSpace = "\xE2\x80\x83";
		constexpr StringView MapEmoji = "\xF0\x9F\x97\xBA\xEF\xB8\x8F";
		constexpr StringView ChequeredFlagEmoji = "\xF0\x9F\x8F\x81";
		constexpr StringView TriangularFlagEmoji = "\xF0\x9F\x9A\xA9";

		void append(SmallVector<char, 256>& buffer, StringView text)
		{
			buffer.append(text.begin(), text.end());
		}

		// The view points into the buffer's own storage, so it holds only until the buffer grows
		// or goes out of scope. Take it after the last append.
		StringView viewOf(const SmallVector<char, 256>& buffer)
		{
			return StringView(buffer.data(), buffer.size());
		}

		// Gives null both for an actor that is no MpPlayer and for one without a descriptor, so
		// callers need a single check. The player keeps the ownership; the pointer is for use on
		// the spot and not for storing.
		PeerDescriptor* descriptorOf(Actors::Player* player)
		{
			MpPlayer* mpPlayer = MpPlayer::FromActor(player);
			return (mpPlayer != nullptr ? mpPlayer->_peerDescriptor.get() : nullptr);
		}

		/** Alive, and its descriptor says it plays. */
		bool isInPlay(Actors::Player* player)
		{
			// The player itself must not be null, as its health is read without a check. A player
			// without a descriptor counts as not in play.
			const PeerDescriptor* descriptor = descriptorOf(player);
			return player->_hitPoints > 0 && descriptor != nullptr && descriptor->SpectateState == 0;
		}

		float distanceBetween(const Vorn::Vector2f& a, const Vorn::Vector2f& b)
		{
			const float dx = a.X - b.X;
			const float dy = a.Y - b.Y;
			return std::sqrt(dx * dx + dy * dy);
		}
	}

	// The level's own frame start runs first. After it the server sends the sounds that were
	// queued, while a client moves its running sounds along and reports its keys.
	void MpLevelHandler::OnBeginFrame()
	{
		LevelHandler::OnBeginFrame();
		if (_isServer) {
			sendPendingSounds();
		} else {
			updatePlayingSounds();
			sendPressedActions();
		}
	}

	// Looks up the network id of each queued sound's actor and sends the sound to the peers in the
	// game. The queue is emptied at the end whatever became of its entries, so a sound gets one
	// attempt, and in a local session the entries are just discarded.
	void MpLevelHandler::sendPendingSounds()
	{
		if (_pendingSfx.empty()) {
			return;
		}
		for (const PendingSound& sound : _pendingSfx) {
			std::uint32_t actorId = 0;
			bool found = false;
			{
				// The lock covers the lookup alone. The id is copied out, so the packet is built
				// and sent without holding it.
				Vorn::SpinLock::Guard guard(_lock);
				const auto entry = _remotingActors.find(sound.Actor);
				if (entry != _remotingActors.end()) {
					actorId = entry->second.ActorID;
					found = true;
				}
			}
			// An actor that got no network id by now never will: its sound is dropped.
			if (!found || _isLocalSession || _networkManager == nullptr) {
				continue;
			}
			PacketWriter writer(std::int64_t(sound.Identifier.size() + PlaySfxOverhead));
			writer.WriteVariableUint32(actorId);
			writer.WriteValue<std::uint8_t>(sound.Flags);
			writer.WriteValue<std::uint16_t>(sound.Gain);
			writer.WriteValue<std::uint16_t>(sound.Pitch);
			writer.WriteText(sound.Identifier);
			_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::PlaySfx), writer.GetPayload());
		}
		_pendingSfx.clear();
	}

	// Keeps each playing sound at its actor's position and removes the entries whose sound has
	// ended or whose actor is gone.
	void MpLevelHandler::updatePlayingSounds()
	{
		// Held for the whole walk, because the actor pointers taken from _remoteActors below are
		// used without owning them.
		Vorn::SpinLock::Guard guard(_lock);
		if (_playingSfx.empty()) {
			return;
		}
		const std::uint32_t localActorId = _localActorId.load(std::memory_order_relaxed);
		// Walks backwards because a removal moves the last entry into the gap. With four entries,
		// removing index 1 puts entry 3 there, which has already been handled, and the walk goes
		// on at index 0 without missing one.
		for (std::size_t i = _playingSfx.size(); i-- > 0;) {
			PlayingSound& entry = _playingSfx[i];
			Actors::ActorBase* actor = nullptr;
			// For a missing or finished sound the actor stays null, so it takes the same way out
			// as a sound whose actor has disappeared.
			if (entry.Sound != nullptr && entry.Sound->isPlaying()) {
				if (entry.ActorID == localActorId) {
					actor = getFirstPlayer();
				} else {
					const auto found = _remoteActors.find(entry.ActorID);
					actor = (found != _remoteActors.end() ? found->second.get() : nullptr);
				}
			}
			if (actor != nullptr) {
				entry.Sound->setPosition(Vorn::Vector3f(actor->_position.X, actor->_position.Y, 0.8f));
				continue;
			}
			// The sound may still be playing here, when only its actor was not found, so it is
			// stopped before its entry goes.
			if (entry.Sound != nullptr) {
				entry.Sound->stop();
			}
			// When the entry is itself the last one there is nothing to move, and this check
			// avoids moving it onto itself.
			if (i + 1 != _playingSfx.size()) {
				_playingSfx[i] = std::move(_playingSfx.back());
			}
			_playingSfx.pop_back();
		}
	}

	// Reports the held actions only when they differ from the last report, so holding a key costs
	// one packet and not one per frame.
	void MpLevelHandler::sendPressedActions()
	{
		if (_networkManager == nullptr || getFirstPlayer() == nullptr) {
			return;
		}
		// The console takes the keys: the server hears that nothing is held while it is open.
		const bool consoleOpen = (_console != nullptr && _console->IsVisible());
		const std::uint64_t pressed = (consoleOpen ? 0 : _playerInputs[0].PressedActions);
		// Opening the console with keys held changes the value to 0, which sends one report of
		// release. Closing it with keys still held sends them again.
		if (pressed == _lastSentPressedActions) {
			return;
		}
		_lastSentPressedActions = pressed;
		PacketWriter writer(12);
		writer.WriteVariableUint32(_localActorId.load(std::memory_order_relaxed));
		writer.WriteVariableUint64(pressed);
		_networkManager->SendToAll(NetworkChannel::UnreliableUpdates, std::uint8_t(ClientPacketType::PlayerKeyPress), writer.GetPayload());
	}

	// Work on every frame comes first: peer checks, poll, overtime and the periodic syncs on the
	// server, flags and overtime on a client. The level state and the movement updates run only on
	// a tick, when _updateTimeLeft has fallen below 0.
	void MpLevelHandler::OnEndFrame()
	{
		LevelHandler::OnEndFrame();

		const float timeMult = Vorn::RenderFrame::GetTimeMult();
		const std::uint32_t frame = GetFrameNumber();
		ServerConfiguration* configuration = GetServerConfiguration();

		if (_isServer) {
			checkPeers(timeMult, frame);
			if (_activePoll != 0) {
				_pollTimeLeft -= timeMult;
				if (_pollTimeLeft <= 0.0f) {
					EndActivePoll();
				}
			}
			if (_isOvertime) {
				_overtimeTimeLeft -= timeMult;
				if (_overtimeTimeLeft <= 0.0f) {
					CheckRoundEnd();
				}
			}
			_periodicSyncTimeLeft -= timeMult;
			// The scoreboard goes out in every mode, the team state only in team modes.
			if (_periodicSyncTimeLeft <= 0.0f) {
				_periodicSyncTimeLeft = PeriodicSyncFrames;
				SyncScoreboard();
				if (configuration != nullptr && IsTeamGameMode(configuration->GameMode)) {
					SyncTeamState();
				}
			}
			if (!_isLocalSession) {
				sendBossBar();
			}
		} else {
			if (!_ctfFlagStates.empty()) {
				UpdateClientFlagStates();
			}
			if (_isOvertime) {
				// A client merely counts down and holds at 0. Ending the round is left to the
				// server, which calls CheckRoundEnd in its own branch above.
				_overtimeTimeLeft = std::max(_overtimeTimeLeft - timeMult, 0.0f);
			}
		}

		_updateTimeLeft -= timeMult;
		// Runs on through all level states and may go below 0. A state that depends on it loads
		// its own duration when it is entered.
		_gameTimeLeft -= timeMult;
		// The test is strictly below 0: at a time multiplier of 1 the timer goes 2, 1, 0, -1, so a
		// tick comes on every third frame.
		if (_updateTimeLeft < 0.0f) {
			_updateTimeLeft = UpdateInterval;
			// Comes before the updates are sent, so a change of level state is made before the
			// actors of the same tick go out.
			stepLevelState();
			if (!_isServer) {
				if (getFirstPlayer() != nullptr) {
					sendPlayerUpdate();
				}
			} else if (!_isLocalSession && _networkManager != nullptr && _networkManager->GetState() != NetworkState::LocalSession) {
				bool anyRemotePeer = false;
				{
					// The access to the peers ends with this inner block, before the calls below
					// that work with the peers themselves.
					auto peers = _networkManager->GetPeers();
					for (const auto& entry : *peers) {
						anyRemotePeer = anyRemotePeer || (entry.second != nullptr && !entry.second->RemotePeer.IsEmpty());
					}
				}
				// Only the descriptors of the host's own players: nobody to tell.
				if (anyRemotePeer) {
					SendActorUpdate();
					_actorUpdateSequence++;
					// Cleared only after an update went out. While no remote peer is there this
					// line is not reached, so a request for a full update stays pending.
					_forceFullUpdate.store(false, std::memory_order_release);
					SynchronizePeers(timeMult);
				}
			}
		}

		if (_isServer && _players.empty()) {
			// An empty dedicated server idles rather than spinning through frames nobody sees.
			ServicePause::For(IdlePauseMs);
		}
	}

	// Handles two kinds of peer. One that is authenticated or belongs to the host gets its key
	// history moved on and its idle time counted; a remote one still waiting for authentication is
	// measured against the timeout.
	void MpLevelHandler::checkPeers(float timeMult, std::uint32_t frame)
	{
		if (_networkManager == nullptr) {
			return;
		}
		const ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
		// Walks a copy of the peer list, so a kick inside the loop cannot disturb the walk, and
		// the copied shared pointers keep the descriptors alive.
		for (const auto& [peer, descriptor] : PacketHandling::CopyPeers(*_networkManager)) {
			if (descriptor == nullptr) {
				continue;
			}
			// An empty RemotePeer marks a player of the host, who has no connection to
			// authenticate.
			if (descriptor->RemotePeer.IsEmpty() || descriptor->IsAuthenticated.load()) {
				MpPeerPlayer* player = (descriptor->Player != nullptr ? descriptor->Player->As<MpPeerPlayer>() : nullptr);
				if (player == nullptr) {
					continue;
				}
				// Once per frame, whoever comes first: the key reports or this walk.
				if (player->_pressedActionsFrame != frame) {
					player->_pressedActionsFrame = frame;
					player->_previousPressedActions = player->_pressedActions;
				}
				// Any held action counts as activity and starts the idle time again from 0.
				if (player->_pressedActions != 0) {
					descriptor->IdleTime = 0.0f;
					continue;
				}
				descriptor->IdleTime += timeMult;
				// The division is cut to whole seconds. With a limit of 60, 3599 frames give 59
				// and the peer stays; 3600 give 60 and it is kicked. A limit of 0 turns the idle
				// kick off.
				if (configuration.IdleKickTimeSecs > 0 && std::int64_t(descriptor->IdleTime / FramesPerSecond) >= configuration.IdleKickTimeSecs) {
					// Starting again from 0 keeps the kick from being repeated on each frame while
					// the peer is still listed.
					descriptor->IdleTime = 0.0f;
					_networkManager->Kick(descriptor->RemotePeer, Reason::Idle);
				}
			} else if (Vorn::TimeStamp::SecondsSince(descriptor->ConnectTime) >= float(AuthenticationTimeoutSecs)) {
				LOGI("Peer kicked ({}) [{}]: Not authenticated within {} seconds", _networkManager->GetPeerAddress(peer), peer, AuthenticationTimeoutSecs);
				// Not again every frame while the transport closes the connection.
				descriptor->ConnectTime = Vorn::TimeStamp::Now();
				_networkManager->Kick(peer, Reason::AuthenticationFailed);
			}
		}
	}

	// Compares the boss health with the values last sent and tells the peers only about a change.
	void MpLevelHandler::sendBossBar()
	{
		if (_networkManager == nullptr) {
			return;
		}
		std::int32_t health = 0;
		std::int32_t maxHealth = 0;
		// Without a boss both values become 0. When a boss was shown before, that differs from the
		// stored values, so one more packet goes out that clears the bar.
		if (!LevelHandler::GetBossHealth(health, maxHealth)) {
			health = 0;
			maxHealth = 0;
		}
		if (health == _bossHealth && maxHealth == _bossMaxHealth) {
			return;
		}
		_bossHealth = health;
		_bossMaxHealth = maxHealth;
		// One byte for the property and up to five for each of the two variable-length numbers.
		PacketWriter writer(11);
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::BossHealth));
		writer.WriteVariableInt32(health);
		writer.WriteVariableInt32(maxHealth);
		_networkManager->SendToFiltered(IsPeerLevelLoaded(), NetworkChannel::Main, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
	}

	// Reports position, velocity and state flags of the client's first player. The fields have no
	// names in the packet, so their order is part of the protocol and must match what the server
	// reads.
	void MpLevelHandler::sendPlayerUpdate()
	{
		Actors::Player* player = getFirstPlayer();
		if (_networkManager == nullptr || player == nullptr) {
			return;
		}
		// Only the lowest four bits of the special move are sent; the flags above them share the
		// word.
		std::uint32_t flags = std::uint32_t(player->_currentSpecialMove) & 0x0F;
		if (player->IsFacingLeft()) {
			flags |= UpdateFacingLeft;
		}
		if (player->_renderer.IsVisitEnabled()) {
			flags |= UpdateVisible;
		}
		if (_pendingAcknowledgement != 0) {
			flags |= UpdateHasAcknowledgement;
		}
		if (PreferencesCache::EnableContinuousJump) {
			flags |= UpdateContinuousJump;
		}
		if (_pauseMenu != nullptr) {
			flags |= UpdateMenuOpen;
		}
		if (_console != nullptr && _console->IsVisible()) {
			flags |= UpdateConsoleOpen;
		}
		PacketWriter writer(20);
		writer.WriteVariableUint32(_localActorId.load(std::memory_order_relaxed));
		writer.WriteVariableUint64(PacketHandling::NowMs());
		writer.WriteFixed512<std::int32_t>(player->_position.X);
		writer.WriteFixed512<std::int32_t>(player->_position.Y);
		writer.WriteFixed512<std::int16_t>(player->_velocity.X);
		writer.WriteFixed512<std::int16_t>(player->_velocity.Y);
		writer.WriteVariableUint32(flags);
		// Must use the same condition as the flag set above. The flags are written first, so the
		// reader knows from them whether this value follows.
		if (_pendingAcknowledgement != 0) {
			writer.WriteVariableUint64(_pendingAcknowledgement);
		}
		// Updates go out on each tick, so a lost packet is made up for by the next one and the
		// unreliable channel is enough.
		_networkManager->SendToAll(NetworkChannel::UnreliableUpdates, std::uint8_t(ClientPacketType::PlayerUpdate), writer.GetPayload());
	}

	// Moves the level through its states. On the server they run from LevelReady over PreGame, if
	// needed WaitingForPlayers, and the three countdown steps to RoundRunning, and after
	// RoundEnded to the next level. Cooperation goes straight from LevelReady to RoundRunning. A
	// client only takes the step out of LevelReady here.
	void MpLevelHandler::stepLevelState()
	{
		const std::int32_t state = _levelState.load(std::memory_order_relaxed);
		if (!_isServer) {
			if (state == LevelReady) {
				LOGI("Level \"{}\" is ready", _levelFileName);
				// Leaving LevelReady at once makes sure that the server is told about a loaded
				// level a single time.
				_levelState.store(RoundRunning, std::memory_order_relaxed);
				if (_networkManager != nullptr) {
					const std::uint8_t flags = (PreferencesCache::EnableLedgeClimbing ? LedgeClimbingFlag : 0);
					_networkManager->SendToAll(NetworkChannel::Main, std::uint8_t(ClientPacketType::LevelReady), Haxel::Containers::ArrayView<const std::uint8_t>(&flags, 1));
				}
			}
			return;
		}
		ServerConfiguration* configuration = GetServerConfiguration();
		if (configuration == nullptr) {
			return;
		}
		// Taken once before the switch, like the state. A case that enters a new state and loads a
		// new time is therefore not judged by that time before the next tick.
		const bool timeIsUp = (_gameTimeLeft <= 0.0f);
		switch (state) {
			case LevelReady: {
				LOGI("Level \"{}\" is ready", _levelFileName);
				if (!_isLocalSession && _networkManager != nullptr) {
					Haxel::IO::MemoryStream assets(256);
					WriteRequiredAssets(assets);
					_networkManager->SendToFiltered(IsPeerAuthenticated(), NetworkChannel::Main, std::uint8_t(ServerPacketType::ValidateAssets),
						Haxel::Containers::ArrayView<const std::uint8_t>(assets.GetBuffer(), std::size_t(assets.GetSize())));
				}
				// Cooperation has no waiting time and no countdown, so players can start as soon
				// as the level is ready.
				if (configuration->GameMode == MpGameMode::Cooperation) {
					_levelState.store(RoundRunning, std::memory_order_relaxed);
				} else {
					_levelState.store(PreGame, std::memory_order_relaxed);
					_gameTimeLeft = float(configuration->PreGameSecs) * FramesPerSecond;
					ShowAlertToAll(Vorn::I18n::Get().GetTranslation("\n\nThe game will begin shortly!"));
				}
				sendLevelChangedWebhook();
				break;
			}
			case PreGame: {
				if (!timeIsUp) {
					break;
				}
				std::uint32_t players = 0;
				// Spectators do not count towards the minimum number of players.
				for (const Actors::Player* player : _players) {
					if (player->_playerType != Actors::PlayerType::Spectator) {
						players++;
					}
				}
				if (players >= configuration->MinPlayerCount) {
					startRound();
				} else {
					_levelState.store(WaitingForPlayers, std::memory_order_relaxed);
					// Reached only with fewer players than the minimum, so the subtraction cannot
					// wrap. With a minimum of 4 and one player, 3 are missing.
					_missingPlayerCount = std::int32_t(configuration->MinPlayerCount - players);
					SendLevelStateToAll();
				}
				break;
			}
			case WaitingForPlayers:
				// The joining players lower the count; the time does not matter here.
				if (_missingPlayerCount <= 0) {
					startRound();
				}
				break;
			// Each countdown step loads the duration of the next one and tells the peers the new
			// state. The last step hands over to beginRound.
			case CountdownThree:
				if (timeIsUp) {
					_gameTimeLeft = CountdownStepFrames;
					_levelState.store(CountdownTwo, std::memory_order_relaxed);
					SendLevelStateToAll();
					RollbackToCheckpoint();
				}
				break;
			case CountdownTwo:
				if (timeIsUp) {
					_gameTimeLeft = CountdownStepFrames;
					_levelState.store(CountdownOne, std::memory_order_relaxed);
					SendLevelStateToAll();
				}
				break;
			case CountdownOne:
				if (timeIsUp) {
					beginRound();
				}
				break;
			case RoundRunning: {
				if (IsRaceGameMode(configuration->GameMode)) {
					_racePositionsTimeLeft -= Vorn::RenderFrame::GetTimeMult();
					if (_racePositionsTimeLeft <= 0.0f) {
						_racePositionsTimeLeft = RacePositionsFrames;
						CalculatePositionsInRound(false);
					}
				}
				// Comes before the time limit, so captures made in this very tick are already
				// counted when the limit decides the round.
				if (configuration->GameMode == MpGameMode::CaptureTheFlag && !_ctfTeams.empty()) {
					updateCaptureTheFlag();
				}
				// Leaves before the time limit, which does not apply to cooperation.
				if (configuration->GameMode == MpGameMode::Cooperation) {
					break;
				}
				// A limit of 0 means no limit and has to be tested: beginRound then loads a time
				// of 0, so timeIsUp is true from the start.
				if (configuration->MaxGameTimeSecs != 0 && timeIsUp) {
					decideByTimeLimit();
				}
				break;
			}
			case RoundEnded:
				if (timeIsUp) {
					endRoundResults();
				}
				break;
			default: break;
		}
	}

	// Opens the countdown, from PreGame or WaitingForPlayers. The players are held still before
	// they are moved to their spawn points, and the peers hear of the new state only after the
	// rules and the round state are set up.
	void MpLevelHandler::startRound()
	{
		_gameTimeLeft = CountdownStepFrames;
		_levelState.store(CountdownThree, std::memory_order_relaxed);
		// Undone by beginRound when the countdown is over.
		SetPlayersCanMove(false);
		ResetPlayersToSpawnPoints();
		ApplyLevelRules();
		ResetRoundState();
		SendLevelStateToAll();
		LOGI("Starting round...");
	}

	// Ends the countdown and lets the players go. It uses the configuration without a check, which
	// stepLevelState has already made before calling it.
	void MpLevelHandler::beginRound()
	{
		const ServerConfiguration& configuration = *GetServerConfiguration();
		_levelState.store(RoundRunning, std::memory_order_relaxed);
		_racePositionsTimeLeft = RacePositionsFrames;
		_gameTimeLeft = float(configuration.MaxGameTimeSecs) * FramesPerSecond;
		// Kept in elapsed frames, like LastLapTime below, so both start from the same value and
		// the first lap does not include the countdown.
		_roundStartTime = _elapsedFrames;
		SetPlayersCanMove(true);
		SendLevelStateToAll();
		CalculatePositionsInRound(true);
		sendRoundStartedWebhook();

		// Taken once for all players, so nobody's lap starts later for standing further back in
		// the list.
		const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
		for (Actors::Player* player : _players) {
			PeerDescriptor* descriptor = descriptorOf(player);
			if (descriptor == nullptr) {
				continue;
			}
			descriptor->LapStartTime = now;
			descriptor->LastLapTime = _elapsedFrames;
			// Converted to frames: 3 seconds of protection become 180.
			player->SetInvulnerability(float(configuration.SpawnInvulnerableSecs) * FramesPerSecond, SteadyInvulnerability);
			// Only players with a connection need the packet; the host's own players already have
			// their lap count in the descriptor.
			if (!descriptor->RemotePeer.IsEmpty() && _networkManager != nullptr && !_isLocalSession) {
				PacketWriter writer(13);
				writer.WriteValue<std::uint8_t>(std::uint8_t(PlayerPropertyType::Laps));
				writer.WriteVariableUint32(std::uint32_t(player->_playerIndex));
				writer.WriteVariableUint32(descriptor->Laps);
				writer.WriteVariableUint32(std::uint32_t(configuration.TotalLaps));
				_networkManager->SendTo(descriptor->RemotePeer, std::uint8_t(ServerPacketType::PlayerSetProperty), writer.GetPayload());
			}
		}
	}

	// Works in three passes: carried flags follow their carrier or drop, players near a free flag
	// take or return it, and carriers at their base score. The order lets a flag dropped in the
	// first pass be picked up in the second and one taken there be scored in the third, all in one
	// tick.
	void MpLevelHandler::updateCaptureTheFlag()
	{
		// Gives null when the carrier has left the game, which the callers must expect.
		const auto findCarrier = [this](std::int32_t carrierId) -> Actors::Player* {
			for (Actors::Player* player : _players) {
				if (player->_playerIndex == carrierId) {
					return player;
				}
			}
			return nullptr;
		};
		const auto moveFlag = [](CtfTeam& team, const Vorn::Vector2f& position) {
			// The flag's state is kept in the team record, so the rules work on even when there is
			// no flag actor to move.
			if (team.Flag != nullptr) {
				static_cast<void>(team.Flag->SetPosition(position));
			}
		};
		bool changed = false;

		// A carrier that died or left play drops the flag where it was last carried.
		for (CtfTeam& team : _ctfTeams) {
			if (team.FlagState != FlagTaken) {
				continue;
			}
			Actors::Player* carrier = findCarrier(team.CarrierID);
			if (carrier != nullptr && isInPlay(carrier)) {
				// Remembered on each tick in play, because a carrier that has left can no longer
				// be asked for its position when the flag drops.
				team.DropPosition = carrier->_position;
				// Y grows downwards, so subtracting places the flag above the carrier.
				moveFlag(team, Vorn::Vector2f(carrier->_position.X, carrier->_position.Y - FlagCarryHeight));
			} else {
				team.FlagState = FlagDropped;
				team.CarrierID = -1;
				moveFlag(team, team.DropPosition);
				changed = true;
			}
		}

		for (Actors::Player* player : _players) {
			if (!isInPlay(player)) {
				continue;
			}
			// Cannot be null here, as isInPlay has already refused players without a descriptor.
			const PeerDescriptor& descriptor = *descriptorOf(player);
			for (CtfTeam& team : _ctfTeams) {
				if (team.FlagState == FlagTaken) {
					continue;
				}
				const Vorn::Vector2f& flagPosition = (team.FlagState == FlagDropped ? team.DropPosition : team.HomePosition);
				if (distanceBetween(player->_position, flagPosition) > FlagReach) {
					continue;
				}
				// An opponent takes the flag, whether it is at home or dropped. A player of the
				// flag's own team only returns a dropped one; touching it at home changes nothing.
				if (team.Team != descriptor.Team) {
					// Takes effect at once: when two players reach the flag in the same tick, the
					// one earlier in _players gets it and the other finds it taken.
					team.FlagState = FlagTaken;
					team.CarrierID = player->_playerIndex;
					ShowAlertToAll(Vorn::I18n::Get().GetTranslationFormatted("\n\n{} took the {} flag!", StringView(descriptor.PlayerName), GetTeamName(team.Team)));
					changed = true;
				} else if (team.FlagState == FlagDropped) {
					team.FlagState = FlagHome;
					moveFlag(team, team.HomePosition);
					ShowAlertToAll(Vorn::I18n::Get().GetTranslationFormatted("\n\nThe {} flag was returned", GetTeamName(team.Team)));
					changed = true;
				}
			}
		}

		for (CtfTeam& flag : _ctfTeams) {
			if (flag.FlagState != FlagTaken) {
				continue;
			}
			Actors::Player* carrier = findCarrier(flag.CarrierID);
			const PeerDescriptor* descriptor = (carrier != nullptr ? descriptorOf(carrier) : nullptr);
			if (descriptor == nullptr) {
				continue;
			}
			const std::uint8_t team = descriptor->Team;
			// The record is searched by its team number, so nothing depends on the order of
			// _ctfTeams.
			const auto own = std::find_if(_ctfTeams.begin(), _ctfTeams.end(), [team](const CtfTeam& record) { return record.Team == team; });
			// A carrier whose own flag is away scores nothing at its base.
			if (own == _ctfTeams.end() || own->FlagState != FlagHome || distanceBetween(carrier->_position, own->HomePosition) > FlagReach) {
				continue;
			}
			// Guards the array bounds. The flag goes home either way.
			if (team < MaxTeamCount) {
				// Raised before the webhook is sent, which reads this counter for the score it
				// posts.
				_teamCaptures[team]++;
			}
			flag.FlagState = FlagHome;
			flag.CarrierID = -1;
			moveFlag(flag, flag.HomePosition);
			ShowAlertToAll(Vorn::I18n::Get().GetTranslationFormatted("\n\n{} team captured the {} flag!", GetTeamName(team), GetTeamName(flag.Team)));
			sendFlagCapturedWebhook(descriptor->PlayerName, flag.Team, team);
			CheckRoundEnd();
			changed = true;
		}

		// One sync covers all changes of the tick, however many flags were involved.
		if (changed) {
			SyncTeamState();
		}
	}

	// Picks the winner when the time has run out: by team score in team modes, by FindRoundLeader
	// in a race, and by treasure or kills in the single-player contests. In the remaining modes
	// the round ends without a winner.
	void MpLevelHandler::decideByTimeLimit()
	{
		const MpGameMode mode = GetServerConfiguration()->GameMode;
		if (IsTeamGameMode(mode)) {
			const std::uint8_t teamCount = GetTeamCount();
			std::uint8_t best = 0;
			std::uint32_t bestScore = 0;
			bool tie = false;
			for (std::uint8_t team = 0; team < teamCount; team++) {
				const std::uint32_t score = GetTeamScore(team);
				// Team 0 sets the first mark, even with a score of 0, so it cannot be mistaken for
				// a tie with the initial value.
				if (team == 0 || score > bestScore) {
					best = team;
					bestScore = score;
					// A higher score ends an earlier tie. Scores of 5, 5 and 7 give the third team
					// the win, while 3, 5 and 5 stay a draw.
					tie = false;
				} else if (score == bestScore) {
					tie = true;
				}
			}
			// Without a single point there is no winner, even if only one team exists.
			if (tie || bestScore == 0) {
				ShowAlertToAll(Vorn::I18n::Get().GetTranslation("\n\nThe round ended in a draw"));
				EndGame(nullptr);
			} else {
				EndGameWithTeam(best);
			}
			return;
		}
		if (mode == MpGameMode::Race) {
			EndGame(FindRoundLeader());
			return;
		}
		if (mode != MpGameMode::TreasureHunt && mode != MpGameMode::Battle) {
			EndGame(nullptr);
			return;
		}
		// The first player with the strictly highest score above 0 wins; nobody wins without one.
		Actors::Player* winner = nullptr;
		std::uint32_t best = 0;
		for (Actors::Player* player : _players) {
			const PeerDescriptor* descriptor = descriptorOf(player);
			if (descriptor == nullptr || descriptor->SpectateState != 0) {
				continue;
			}
			const std::uint32_t score = (mode == MpGameMode::TreasureHunt ? descriptor->TreasureCollected : descriptor->Kills);
			// A later player with an equal score does not replace the earlier one: kills of 4, 7
			// and 7 make the second player the winner.
			if (score > best) {
				best = score;
				winner = player;
			}
		}
		EndGame(winner);
	}

	// Runs when the time after a round is over. It first checks whether somebody has won the
	// championship and then leaves the level, by restarting it or through the playlist.
	void MpLevelHandler::endRoundResults()
	{
		ServerConfiguration& configuration = *GetServerConfiguration();
		// A points target of 0 turns the championship off.
		if (configuration.TotalPlayerPoints != 0 && _networkManager != nullptr) {
			// This copy must outlive the champion pointer, which points into it, and it keeps the
			// descriptors alive while the ranking is built.
			const auto peers = PacketHandling::CopyPeers(*_networkManager);
			const std::pair<Peer, std::shared_ptr<PeerDescriptor>>* champion = nullptr;
			for (const auto& pair : peers) {
				// Only a strictly higher total replaces the leader, so among equals the first peer
				// in the list stays, and peers without points are never considered.
				if (pair.second != nullptr && pair.second->Points > 0 && (champion == nullptr || pair.second->Points > champion->second->Points)) {
					champion = &pair;
				}
			}
			// Both sides are widened to 64 bits, so the comparison does not depend on whether they
			// are signed.
			if (champion != nullptr && std::int64_t(champion->second->Points) >= std::int64_t(configuration.TotalPlayerPoints)) {
				const PeerDescriptor& winner = *champion->second;
				ShowAlertToAll(Vorn::I18n::Get().GetTranslationFormatted("\n\n{} won the championship!", StringView(winner.PlayerName)));
				LOGW("Champion is \"{}\" [{}] ({} points)", winner.PlayerName, champion->first, winner.Points);
				if (WebhookClient* webhook = _networkManager->GetWebhookClient()) {
					SmallVector<const PeerDescriptor*, 16> ranked;
					for (const auto& pair : peers) {
						// A peer without a player is still ranked if it has earned points.
						if (pair.second != nullptr && (pair.second->Player != nullptr || pair.second->Points > 0)) {
							ranked.push_back(pair.second.get());
						}
					}
					// Stable, so peers with equal points keep the order of the list.
					std::stable_sort(ranked.begin(), ranked.end(), [](const PeerDescriptor* a, const PeerDescriptor* b) { return a->Points > b->Points; });
					SmallVector<WebhookClient::RankingEntry, 16> ranking;
					for (const PeerDescriptor* descriptor : ranked) {
						// Cut to the largest signed 32-bit value, since a higher unsigned count
						// would turn negative in the conversion.
						ranking.push_back(WebhookClient::RankingEntry{descriptor->PlayerName, std::int32_t(std::min<std::uint32_t>(descriptor->Points, 0x7FFFFFFF))});
					}
					webhook->OnChampionshipEnded(winner.PlayerName, std::int32_t(std::min<std::uint32_t>(winner.Points, 0x7FFFFFFF)),
						Haxel::Containers::ArrayView<const WebhookClient::RankingEntry>(ranking.data(), ranking.size()));
				}
				// Must come after the alert and the ranking, which read the points from the same
				// descriptors.
				ResetPoints();
				if (configuration.Playlist.size() < 2) {
					restartCurrentLevel();
				} else {
					static_cast<void>(RestartPlaylist());
				}
				// The level change is already under way, so the ordinary one below must not
				// follow.
				return;
			}
		}
		// With fewer than two entries there is nothing to advance to, so the same level is played
		// again.
		if (configuration.Playlist.size() < 2) {
			restartCurrentLevel();
		} else {
			AdvancePlaylist();
		}
	}

	void MpLevelHandler::restartCurrentLevel()
	{
		LevelInitialization levelInit;
		PrepareNextLevel(levelInit);
		// Set after PrepareNextLevel, so that the name of the running level is the one that stays.
		levelInit.LevelName = _levelFileName;
		levelInit.LastExitType = std::uint8_t(ExitType::Normal);
		HandleLevelChange(std::move(levelInit));
	}

	// Posts the level, its mode and, where there is one, the target of the round. It returns early
	// when no webhook exists or this event is switched off, before any text is built.
	void MpLevelHandler::sendLevelChangedWebhook()
	{
		WebhookClient* webhook = (_networkManager != nullptr ? _networkManager->GetWebhookClient() : nullptr);
		if (webhook == nullptr || !webhook->IsEventEnabled(WebhookEventType::LevelChanged)) {
			return;
		}
		const ServerConfiguration& configuration = *GetServerConfiguration();
		const MpGameMode mode = configuration.GameMode;
		SmallVector<char, 256> text;
		append(text, MapEmoji);
		append(text, EmSpace);
		append(text, "Now playing: **");
		WebhookClient::AppendEscapedName(text, GetLevelDisplayName());
		append(text, "**");

		String modeName = GetGameModeName(mode);
		if (configuration.Elimination) {
			modeName = Haxel::format("{} (Elimination)", StringView(modeName));
		}
		SmallVector<WebhookClient::Field, 4> fields;
		fields.push_back({"Game Mode", modeName});
		fields.push_back({"Gameplay", _isReforged ? "Reforged" : "Legacy"});

		StringView targetName;
		std::int32_t target = 0;
		switch (mode) {
			case MpGameMode::Battle:
			case MpGameMode::TeamBattle:
				targetName = (configuration.Elimination ? "Lives" : "Kills");
				// The same setting serves as the number of lives in elimination and as the number
				// of kills otherwise; only the label differs.
				target = configuration.TotalKills;
				break;
			case MpGameMode::Race:
			case MpGameMode::TeamRace:
				targetName = "Laps";
				target = configuration.TotalLaps;
				break;
			case MpGameMode::TreasureHunt:
			case MpGameMode::TeamTreasureHunt:
				// The automatic target follows the players and is not a figure worth posting.
				if (!_autoTotalTreasure) {
					targetName = "Treasure";
					target = configuration.TotalTreasureCollected;
				}
				break;
			case MpGameMode::CaptureTheFlag:
				targetName = "Captures";
				// Capture the flag has no target of its own and uses the kill target for captures.
				target = configuration.TotalKills;
				break;
			default: break;
		}
		const String targetValue = Haxel::format("{}", target);
		// Modes without a target, and targets of 0, get no field at all.
		if (!targetName.empty() && target != 0) {
			fields.push_back({targetName, targetValue});
		}
		// Declared outside the block below, so the text still exists when the fields are read for
		// the embed.
		String playlist;
		if (!configuration.Playlist.empty() && configuration.PlaylistIndex >= 0) {
			// The index counts from 0 and is shown from 1: index 0 in a list of five reads "1 of
			// 5". A negative index leaves the field out.
			playlist = Haxel::format("{} of {}", configuration.PlaylistIndex + 1, configuration.Playlist.size());
			fields.push_back({"Playlist", playlist});
		}
		webhook->Enqueue(webhook->BuildEmbedWithFields(viewOf(text), Haxel::Containers::ArrayView<const WebhookClient::Field>(fields.data(), fields.size()), LevelEventColor));
	}

	void MpLevelHandler::sendRoundStartedWebhook()
	{
		WebhookClient* webhook = (_networkManager != nullptr ? _networkManager->GetWebhookClient() : nullptr);
		if (webhook == nullptr || !webhook->IsEventEnabled(WebhookEventType::RoundStarted)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, ChequeredFlagEmoji);
		append(text, EmSpace);
		append(text, "Round started on **");
		WebhookClient::AppendEscapedName(text, GetLevelDisplayName());
		append(text, "** (");
		append(text, GetGameModeName(GetServerConfiguration()->GameMode));
		append(text, ")");
		webhook->Enqueue(webhook->BuildEmbed(viewOf(text), LevelEventColor));
	}

	// Has to be called after the capture was counted, because it reads the score from
	// _teamCaptures and not from a parameter.
	void MpLevelHandler::sendFlagCapturedWebhook(StringView carrierName, std::uint8_t flagTeam, std::uint8_t team)
	{
		WebhookClient* webhook = (_networkManager != nullptr ? _networkManager->GetWebhookClient() : nullptr);
		if (webhook == nullptr || !webhook->IsEventEnabled(WebhookEventType::FlagCaptured)) {
			return;
		}
		SmallVector<char, 256> text;
		append(text, TriangularFlagEmoji);
		append(text, EmSpace);
		append(text, "**");
		WebhookClient::AppendEscapedName(text, carrierName);
		append(text, "** captured the **");
		WebhookClient::AppendEscapedName(text, GetTeamName(flagTeam));
		append(text, "** flag for the **");
		WebhookClient::AppendEscapedName(text, GetTeamName(team));
		append(text, "** team");
		const std::uint32_t captures = (team < MaxTeamCount ? _teamCaptures[team] : 0);
		// Shows the new count against the target: the second capture of five reads "(2/5)".
		append(text, Haxel::format(" ({}/{})", captures, GetServerConfiguration()->TotalKills));
		webhook->Enqueue(webhook->BuildEmbed(viewOf(text), FlagCapturedColor));
	}
}
