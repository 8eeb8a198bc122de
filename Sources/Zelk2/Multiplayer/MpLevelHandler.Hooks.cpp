// The level's hooks as a multiplayer level replicates them: what the server's actors, tile map and
// console do reaches the peers (sounds, remote calls, debris, triggers, weather, music, level texts,
// destructible tiles, the level change and the host's chat), and what a client's console and actors
// must report reaches the server. Every lookup of a network id holds `_lock` for the lookup alone;
// the packet is built and sent after it is released, through a filter over the peers' descriptors.
// The events each role runs are chosen here too, as the level is attached. Main thread.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Base/Random.h"
#include "Zelk2/Actors/Multiplayer/MpPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/EventType.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Multiplayer/IMpGameModeRules.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PacketWriter.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/Multiplayer/WebhookClient.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/InGameConsole.h"
#include "Zelk2/UI/TextFormatting.h"

#include <algorithm>
#include <cstdint>

using Haxel::Containers::ArrayView;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::ActorBase;

namespace Zelk2::Multiplayer
{
	using namespace PacketHandling;

	namespace
	{
		constexpr std::uint32_t NoNetworkId = 0xFFFFFFFFu;

		/** Sender id of the server's own chat line, and its message type: a player's chat line. */
		constexpr std::uint32_t ServerSenderId = 0;
		constexpr std::uint8_t ChatLineType = 4;
		/** The host's name and the colon are drawn in this colour. */
		constexpr StringView HostChatOpening = "\f[c:#907060]";
		constexpr StringView HostChatClosing = "\f[/c] ";

		/** The peers see the fade this many frames before the level's own change comes. */
		constexpr float FadeOutLead = 40.0f;
		/** Fade and return of a race exit: the initiator's own warp transitions, which end at the start anyway. */
		constexpr std::uint32_t WarpTransitions[] = {0x40000013, 0x40000014, 0x40000017, 0x40000018};

		/** `BeginPlayMusic` flags. */
		constexpr std::uint8_t MusicSetDefault = 0x01;
		constexpr std::uint8_t MusicForceReload = 0x02;

		/** Cooperation: every extra life is a carrot that heals one point, and an airboard flies at most this long. */
		constexpr std::uint8_t CooperationCarrotKind = 1;
		constexpr std::uint8_t CooperationMaxAirboard = 4;

		/** Capacities of the payloads beyond their texts: the largest numbers they write. */
		constexpr std::size_t ChatOverhead = 9;
		constexpr std::size_t RpcOverhead = 4;
		constexpr std::size_t PlaySfxOverhead = 13;
		constexpr std::size_t StopSfxOverhead = 8;
		constexpr std::size_t PlayCommonSfxOverhead = 16;
		constexpr std::size_t LevelTextOverhead = 9;
		constexpr std::size_t MusicOverhead = 6;

		/** What a client removes from the level it attaches: the server alone runs these and tells it the outcome. */
		bool isServerOnlyEvent(EventType type)
		{
			switch (type) {
				case EventType::Hurt:
				case EventType::KillZone:
				case EventType::CameraLimit:
				case EventType::EndOfLevel:
				case EventType::CallScript:
				case EventType::ActivateBoss:
				case EventType::RemoveFlight:
				case EventType::RevertMorph:
				case EventType::MorphZivo:
				case EventType::WeaponsControl:
				case EventType::TriggerZone:
				case EventType::WarpOrigin:
				case EventType::RollingRockTrigger: return true;
				default: return false;
			}
		}

		/** The treasure an event places: gems by their value, crates and barrels by their contents. */
		std::int32_t treasureOf(const Events::EventMap::EventTile& tile)
		{
			const std::uint8_t* params = tile.Params;
			switch (tile.Type) {
				case EventType::GemCollectible:
					switch (params[0] & 0x03) {
						case 1: return 5;
						case 2: return 10;
						default: return 1;
					}
				case EventType::GemGiant: return 8;
				case EventType::GemRing: return (params[0] != 0 ? params[0] : 8);
				case EventType::GemCrate:
				case EventType::GemBarrel: return params[0] + 5 * params[1] + 10 * params[2] + params[3];
				default: return 0;
			}
		}
	}

	MpLevelHandler::PeerFilter MpLevelHandler::IsPeerInGameNotOwner(const ActorBase* owner) const
	{
		NetworkManager* manager = _networkManager;
		return [manager, owner](const Peer& peer) {
			const std::shared_ptr<PeerDescriptor> descriptor = (manager != nullptr ? manager->GetPeerDescriptor(peer) : nullptr);
			return descriptor != nullptr && descriptor->LevelState.load() > PeerDescriptor::LevelLoaded &&
				(owner == nullptr || descriptor->Player != owner);
		};
	}

	// The console.

	bool MpLevelHandler::HandleConsoleCommand(StringView line)
	{
		if (!_isServer) {
			// A cheat runs only where the server allows it: the client never runs one itself.
			if (FindCheat(line) == nullptr && LevelHandler::HandleConsoleCommand(line)) {
				return true;
			}
			if (line.empty()) {
				return false;
			}
			if (line.size() > LevelPackets::MaxMessageLength) {
				UI::InGameConsole::WriteLine(UI::MessageLevel::Error, Vorn::I18n::Get().GetTranslation("The message is too long"));
				return true;
			}
			if (_networkManager != nullptr) {
				PacketWriter writer(std::int64_t(line.size() + ChatOverhead));
				LevelPackets::Client::ChatMessage packet;
				packet.SenderActorId = _localActorId.load(std::memory_order_relaxed);
				packet.Message = line;
				LevelPackets::WritePacket(writer, packet);
				_networkManager->SendToAll(NetworkChannel::Main, std::uint8_t(ClientPacketType::ChatMessage), writer.GetPayload());
			}
			return true;
		}

		if (LevelHandler::HandleConsoleCommand(line)) {
			return true;
		}
		if (line.empty()) {
			return false;
		}
		if (line[0] == '/') {
			UI::InGameConsole::WriteLine(UI::MessageLevel::Echo, line);
			return ProcessCommand(Peer(), line, true);
		}

		// The host's name comes from its preferences and may carry tags of its own: only the markup around it colours the line.
		String name;
		if (_networkManager != nullptr) {
			if (const std::shared_ptr<PeerDescriptor> local = _networkManager->GetLocalPeerDescriptor()) {
				name = UI::StripFormatting(local->PlayerName);
			}
		}
		const String text = String::concatenate(HostChatOpening, StringView(name), StringView(":"), HostChatClosing, line);
		if (!_isLocalSession && !FitsReceivers(ServerPacketType::ChatMessage, text, LevelPackets::MaxMessageLength)) {
			return true;
		}
		UI::InGameConsole::WriteLine(UI::MessageLevel::Echo, text);
		if (_isLocalSession || _networkManager == nullptr) {
			return true;
		}
		PacketWriter writer(std::int64_t(text.size() + ChatOverhead));
		LevelPackets::Server::ChatMessage packet;
		packet.SenderActorId = ServerSenderId;
		packet.MessageType = ChatLineType;
		packet.Message = text;
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerConnected(), NetworkChannel::Main, std::uint8_t(ServerPacketType::ChatMessage), writer.GetPayload());
		if (WebhookClient* webhook = _networkManager->GetWebhookClient()) {
			webhook->OnChatMessage(name, line, true);
		}
		return true;
	}

	// Remote calls and debris.

	void MpLevelHandler::SendPacket(const ActorBase* self, ArrayView<const std::uint8_t> data)
	{
		if (_isLocalSession || _networkManager == nullptr) {
			return;
		}
		std::uint32_t id = 0;
		if (_isServer) {
			id = getRemotingActorId(self);
		} else {
			Vorn::SpinLock::Guard guard(_lock);
			// A client knows its mirrors by id only: the walk finds the actor's.
			for (const auto& [actorId, actor] : _remoteActors) {
				if (actor.get() == self) {
					id = actorId;
					break;
				}
			}
		}
		if (id == 0) {
			LOGW("Remote actor not found");
			return;
		}
		PacketWriter writer(std::int64_t(data.size() + RpcOverhead));
		LevelPackets::Rpc packet;
		packet.ActorId = id;
		packet.Data = data;
		LevelPackets::WritePacket(writer, packet);
		if (_isServer) {
			_networkManager->SendToFiltered(IsPeerLevelLoaded(), NetworkChannel::Main, std::uint8_t(ServerPacketType::Rpc), writer.GetPayload());
		} else {
			_networkManager->SendToAll(NetworkChannel::Main, std::uint8_t(ClientPacketType::Rpc), writer.GetPayload());
		}
	}

	void MpLevelHandler::HandleCreateParticleDebrisOnPerish(const ActorBase* self, Actors::ParticleDebrisEffect effect, const Vorn::Vector2f& speed)
	{
		LevelPackets::Server::CreateDebris packet;
		packet.Kind = std::uint8_t(effect);
		packet.SpeedX = speed.X;
		packet.SpeedY = speed.Y;
		sendDebris(self, packet);
	}

	void MpLevelHandler::HandleCreateSpriteDebris(const ActorBase* self, AnimState state, std::int32_t count)
	{
		LevelPackets::Server::CreateDebris packet;
		packet.Kind = LevelPackets::Server::CreateDebris::SpriteDebris;
		packet.AnimationState = std::uint32_t(state);
		packet.Count = count;
		sendDebris(self, packet);
	}

	void MpLevelHandler::sendDebris(const ActorBase* self, LevelPackets::Server::CreateDebris& packet)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		packet.ActorId = getRemotingActorId(self);
		if (packet.ActorId == 0) {
			LOGW("Remote actor not found");
			return;
		}
		PacketWriter writer(13);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::CreateDebris), writer.GetPayload());
	}

	// Sounds.

	std::shared_ptr<Vorn::AudioBufferPlayer> MpLevelHandler::PlaySfx(ActorBase* self, StringView identifier, Vorn::AudioBuffer* buffer,
		const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return LevelHandler::PlaySfx(self, identifier, buffer, pos, sourceRelative, flags, gain, pitch);
		}

		bool excludeOwner = false;
		const std::uint32_t id = GetNetworkIdForSound(self, identifier, excludeOwner);
		Vorn::Vector3f localPos = pos;
		bool localRelative = sourceRelative;
		if (sourceRelative && self != nullptr && self->As<Actors::Multiplayer::MpPlayer>() != nullptr) {
			// A remote player's own sound sounds where that player is, not around the host's listener.
			localPos = Vorn::Vector3f(pos.X + self->_position.X, pos.Y + self->_position.Y, pos.Z);
			localRelative = false;
		}

		// A sound identifier longer than a client reads is of no use to any of them.
		if (self != nullptr && FitsReceivers(ServerPacketType::PlaySfx, identifier, LevelPackets::MaxSoundNameLength)) {
			if (id == NoNetworkId) {
				PendingSound pending;
				pending.Actor = self;
				pending.Identifier = identifier;
				pending.Gain = ToHalf(gain);
				pending.Pitch = ToHalf(pitch);
				pending.Flags = std::uint8_t(flags);
				_pendingSfx.push_back(std::move(pending));
			} else {
				PacketWriter writer(std::int64_t(identifier.size() + PlaySfxOverhead));
				LevelPackets::Server::PlaySfx packet;
				packet.ActorId = id;
				packet.Relative = std::uint8_t(flags);
				packet.Gain = gain;
				packet.Pitch = pitch;
				packet.Identifier = identifier;
				LevelPackets::WritePacket(writer, packet);
				_networkManager->SendToFiltered(IsPeerInGameNotOwner(excludeOwner ? self : nullptr), NetworkChannel::Main,
					std::uint8_t(ServerPacketType::PlaySfx), writer.GetPayload());
			}
		}
		return LevelHandler::PlaySfx(self, identifier, buffer, localPos, localRelative, flags, gain, pitch);
	}

	void MpLevelHandler::StopSfx(ActorBase* self, StringView identifier, Vorn::AudioBufferPlayer* sound)
	{
		if (_isServer && !_isLocalSession && _networkManager != nullptr) {
			bool excludeOwner = false;
			const std::uint32_t id = GetNetworkIdForSound(self, identifier, excludeOwner);
			if (id == NoNetworkId) {
				// It was never sent: it is taken back before the next frame sends it.
				const auto kept = std::remove_if(_pendingSfx.begin(), _pendingSfx.end(), [self, identifier](const PendingSound& pending) {
					return pending.Actor == self && StringView(pending.Identifier) == identifier;
				});
				_pendingSfx.erase(kept, _pendingSfx.end());
			} else if (FitsReceivers(ServerPacketType::StopSfx, identifier, LevelPackets::MaxSoundNameLength)) {
				PacketWriter writer(std::int64_t(identifier.size() + StopSfxOverhead));
				LevelPackets::Server::StopSfx packet;
				packet.ActorId = id;
				packet.Identifier = identifier;
				LevelPackets::WritePacket(writer, packet);
				_networkManager->SendToFiltered(IsPeerInGameNotOwner(excludeOwner ? self : nullptr), NetworkChannel::Main,
					std::uint8_t(ServerPacketType::StopSfx), writer.GetPayload());
			}
		}
		LevelHandler::StopSfx(self, identifier, sound);
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> MpLevelHandler::PlayCommonSfx(StringView identifier, const Vorn::Vector3f& pos, float gain, float pitch)
	{
		if (_isServer && !_isLocalSession && _networkManager != nullptr &&
			FitsReceivers(ServerPacketType::PlayCommonSfx, identifier, LevelPackets::MaxSoundNameLength)) {
			PacketWriter writer(std::int64_t(identifier.size() + PlayCommonSfxOverhead));
			LevelPackets::Server::PlayCommonSfx packet;
			packet.PositionX = std::int32_t(pos.X);
			packet.PositionY = std::int32_t(pos.Y);
			packet.Gain = gain;
			packet.Pitch = pitch;
			packet.Identifier = identifier;
			LevelPackets::WritePacket(writer, packet);
			_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::PlayCommonSfx), writer.GetPayload());
		}
		return LevelHandler::PlayCommonSfx(identifier, pos, gain, pitch);
	}

	// The level change.

	void MpLevelHandler::BeginLevelChange(ActorBase* initiator, ExitType exitType, StringView nextLevel)
	{
		// Exits change the level only where the server runs a round with rules.
		if (!_isServer || _nextLevelType != ExitType::None || _levelState.load(std::memory_order_relaxed) != LevelState::RoundRunning ||
			_gameModeRules == nullptr) {
			return;
		}

		Actors::Multiplayer::MpPlayer* player =
			static_cast<Actors::Multiplayer::MpPlayer*>(initiator != nullptr ? initiator->CastTo(Actors::Multiplayer::MpPlayer::TypeId) : nullptr);
		switch (_gameModeRules->OnPlayerReachedExit(*this, player)) {
			case ExitAction::Ignore: return;
			case ExitAction::PlayerWins:
				CalculatePositionsInRound(false);
				EndGame(player);
				return;
			case ExitAction::ReturnToSpawn: {
				if (player == nullptr) {
					return;
				}
				const Resources::AnimationEntry* shown = (player->_transition != nullptr ? player->_transition : player->_animation);
				if (shown != nullptr) {
					for (const std::uint32_t transition : WarpTransitions) {
						if (shown->State == transition) {
							return;
						}
					}
				}
				const PeerDescriptor* descriptor = GetPeerDescriptorOf(player);
				player->WarpToPosition(GetSpawnPoint(player->_playerType, descriptor != nullptr ? descriptor->Team : std::uint8_t(0)), WarpFlags::CountsLap);
				return;
			}
			default: break;
		}

		const String target = (nextLevel.empty() ? String(_defaultNextLevel) : String(nextLevel));
		if ((StringView(target) == ":end" || StringView(target) == ":credits") && _networkManager != nullptr) {
			ServerConfiguration& configuration = _networkManager->GetServerConfiguration();
			if (!configuration.Playlist.empty()) {
				StepPlaylistIndex(configuration);
				_playlistLevelPending = true;
			}
		}

		LevelHandler::BeginLevelChange(initiator, exitType, target);

		if (_isLocalSession || _networkManager == nullptr || (exitType & ExitType::FastTransition) == ExitType::FastTransition) {
			return;
		}
		PacketWriter writer(4);
		LevelPackets::Server::FadeOut packet;
		packet.Frames = std::int32_t(_nextLevelTime - FadeOutLead);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerLevelLoaded(), NetworkChannel::Main, std::uint8_t(ServerPacketType::FadeOut), writer.GetPayload());
	}

	// Level texts, triggers, weather, music and tiles.

	void MpLevelHandler::OverrideLevelText(std::uint32_t textId, StringView value)
	{
		const bool sends = (_isServer && !_isLocalSession && _networkManager != nullptr);
		// The host keeps what its clients get: a text none of them takes is not kept here either.
		if (sends && !FitsReceivers(ServerPacketType::LevelSetProperty, value, LevelPackets::MaxLevelTextLength)) {
			return;
		}
		LevelHandler::OverrideLevelText(textId, value);
		if (!sends) {
			return;
		}
		PacketWriter writer(std::int64_t(value.size() + LevelTextOverhead));
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::LevelText));
		writer.WriteVariableUint32(textId);
		writer.WriteText(value);
		_networkManager->SendToFiltered(IsPeerLevelLoaded(), NetworkChannel::Main, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
	}

	void MpLevelHandler::SetTrigger(std::uint8_t triggerId, bool newState)
	{
		LevelHandler::SetTrigger(triggerId, newState);
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		PacketWriter writer(2);
		LevelPackets::Server::SetTrigger packet;
		packet.TriggerId = triggerId;
		packet.State = (newState ? 1 : 0);
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::SetTrigger), writer.GetPayload());
	}

	void MpLevelHandler::SetWeather(WeatherType type, std::uint8_t intensity)
	{
		if (type == _weatherType && intensity == _weatherIntensity) {
			return;
		}
		LevelHandler::SetWeather(type, intensity);
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		PacketWriter writer(3);
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Weather));
		writer.WriteValue<std::uint8_t>(std::uint8_t(type));
		writer.WriteValue<std::uint8_t>(intensity);
		_networkManager->SendToFiltered(IsPeerLevelLoaded(), NetworkChannel::Main, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
	}

	bool MpLevelHandler::BeginPlayMusic(StringView path, bool setDefault, bool forceReload)
	{
		const bool sends = (_isServer && !_isLocalSession && _networkManager != nullptr);
		// The host plays what its clients play: a path none of them takes is refused here too.
		if (sends && !FitsReceivers(ServerPacketType::LevelSetProperty, path, LevelPackets::MaxAssetPathLength)) {
			return false;
		}
		const bool started = LevelHandler::BeginPlayMusic(path, setDefault, forceReload);
		if (!sends) {
			return started;
		}
		// The peers are told whatever came of it here: their own content may have the music this side lacks.
		PacketWriter writer(std::int64_t(path.size() + MusicOverhead));
		writer.WriteValue<std::uint8_t>(std::uint8_t(LevelPropertyType::Music));
		writer.WriteValue<std::uint8_t>(std::uint8_t((setDefault ? MusicSetDefault : 0) | (forceReload ? MusicForceReload : 0)));
		writer.WriteText(path);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::LevelSetProperty), writer.GetPayload());
		return started;
	}

	void MpLevelHandler::OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount)
	{
		if (!_isServer || _isLocalSession || _networkManager == nullptr) {
			return;
		}
		PacketWriter writer(12);
		LevelPackets::Server::AdvanceTileAnimation packet;
		packet.TileX = tx;
		packet.TileY = ty;
		packet.Amount = amount;
		LevelPackets::WritePacket(writer, packet);
		_networkManager->SendToFiltered(IsPeerInGame(), NetworkChannel::Main, std::uint8_t(ServerPacketType::AdvanceTileAnimation), writer.GetPayload());
	}

	// Loading and attaching the level.

	LevelLoadOptions MpLevelHandler::GetDifficultyForLoading()
	{
		LevelLoadOptions options = LevelHandler::GetDifficultyForLoading();
		options.MultiplayerEvents = true;
		return options;
	}

	void MpLevelHandler::AttachComponents(LevelDescriptor&& descriptor)
	{
		LevelHandler::AttachComponents(std::move(descriptor));

		_raceWaypoints.clear();
		_raceCheckpoints.clear();
		_raceTrackMarkers.clear();
		_raceTrackBounds[0] = Vorn::Vector2i();
		_raceTrackBounds[1] = Vorn::Vector2i();
		_raceTrackReady = false;

		if (_eventMap == nullptr) {
			return;
		}
		if (!_isServer) {
			// A fall below the map, like every event removed here, is the server's to judge.
			if (_eventMap->GetBottomMode() == Events::BottomMode::Pit) {
				_eventMap->SetBottomMode(Events::BottomMode::Continue);
			}
			_eventMap->ForEachEvent([](Events::EventMap::EventTile& tile, std::int32_t, std::int32_t) {
				if (isServerOnlyEvent(tile.Type)) {
					tile.Type = EventType::Empty;
				}
				return true;
			});
			return;
		}

		collectSpawnPointsAndTreasure();
		if (isMinimapTrackShown()) {
			ConsolidateOrderedRaceCheckpoints();
		}
		if (GetConfiguredGameMode() == MpGameMode::Cooperation) {
			_eventMap->ForEachEvent([](Events::EventMap::EventTile& tile, std::int32_t, std::int32_t) {
				if (tile.Type == EventType::OneUpCollectible) {
					tile.Type = EventType::CarrotCollectible;
					tile.Params[0] = CooperationCarrotKind;
				} else if (tile.Type == EventType::Airboard && tile.Params[0] > CooperationMaxAirboard) {
					tile.Params[0] = CooperationMaxAirboard;
				}
				return true;
			});
		}
	}

	void MpLevelHandler::collectSpawnPointsAndTreasure()
	{
		_multiplayerSpawnPoints.clear();
		_totalTreasureInLevel = 0;
		_eventMap->ForEachEvent([this](Events::EventMap::EventTile& tile, std::int32_t tx, std::int32_t ty) {
			if (tile.Type == EventType::MultiplayerStart) {
				_multiplayerSpawnPoints.push_back(MultiplayerSpawnPoint{Vorn::Vector2f(float(tx * 32), float(ty * 32 - 8)), tile.Params[0]});
			} else {
				_totalTreasureInLevel += treasureOf(tile);
			}
			return true;
		});
	}

	bool MpLevelHandler::isMinimapTrackShown() const
	{
		if (IsRaceGameMode(GetConfiguredGameMode())) {
			return true;
		}
		return (_networkManager != nullptr && IsMinimapAllowed(_networkManager->GetServerConfiguration()));
	}

	std::uint32_t MpLevelHandler::getRemotingActorId(const ActorBase* actor)
	{
		Vorn::SpinLock::Guard guard(_lock);
		const auto found = _remotingActors.find(const_cast<ActorBase*>(actor));
		return (found != _remotingActors.end() ? found->second.ActorID : 0);
	}
}
