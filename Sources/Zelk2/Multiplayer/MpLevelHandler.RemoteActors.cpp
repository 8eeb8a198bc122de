// What a client shows of the server's level: its own player, which the server gives it, the mirrors of
// the server's actors and the actors it makes itself from the server's events, and what it knows of
// the other players. The network thread reads and checks each packet and posts the change; the main
// thread makes and lists the actors, in the order the packets came.

#include "Zelk2/Multiplayer/MpLevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Base/Clock.h"
#include "Vorn/Graphics/IGfxDevice.h"
#include "Vorn/Graphics/Viewport.h"
#include "Zelk2/Actors/ActorActivationDetails.h"
#include "Zelk2/Actors/ActorState.h"
#include "Zelk2/Actors/LightEmitter.h"
#include "Zelk2/Actors/Multiplayer/ElectroShotMirror.h"
#include "Zelk2/Actors/Multiplayer/MpClientPlayer.h"
#include "Zelk2/Actors/Multiplayer/RemoteActor.h"
#include "Zelk2/Actors/Multiplayer/ThunderboltShotMirror.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentNames.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/EventType.h"
#include "Zelk2/Events/EventSpawner.h"
#include "Zelk2/LevelInitialization.h"
#include "Zelk2/Multiplayer/LevelPacketHandling.h"
#include "Zelk2/Multiplayer/LevelPackets.h"
#include "Zelk2/Multiplayer/NetworkManager.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"
#include "Zelk2/Multiplayer/PacketReader.h"
#include "Zelk2/Multiplayer/PacketTypes.h"
#include "Zelk2/Multiplayer/PeerDescriptor.h"
#include "Zelk2/Multiplayer/ServerConfiguration.h"
#include "Zelk2/UI/HUD.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

namespace Zelk2::Multiplayer
{
	struct MpLevelHandler::ControllablePlayerCreation
	{
		std::uint32_t PlayerIndex = 0;
		std::uint8_t PlayerType = 0;
		std::int32_t Health = 0;
		std::uint8_t Flags = 0;
		std::uint8_t Team = 0;
		std::int32_t X = 0;
		std::int32_t Y = 0;
		bool HasCarryOver = false;
		PlayerCarryOver CarryOver;
	};

	/** Posted as it is: the change is its own callable, moved once into the one block the posting takes. */
	struct MpLevelHandler::RemoteActorCreation
	{
		void operator()() const
		{
			Level->CreateRemoteActor(*this);
		}

		MpLevelHandler* Level = nullptr;
		std::uint32_t ActorId = 0;
		std::uint8_t Flags = 0;
		Vorn::Vector3i Position;
		std::uint32_t State = 0;
		Haxel::Containers::String MetadataPath;
		std::uint32_t Animation = 0;
		float Rotation = 0.0f;
		float ScaleX = 1.0f;
		float ScaleY = 1.0f;
		/** Negative: the renderer keeps its own type. */
		std::int32_t RendererType = -1;
		std::int32_t BlendingMode = 0;
		/** Most actors carry a light or two: those ride in the posted change itself, its one allocation. */
		Haxel::Containers::SmallVector<Actors::LightEmitter, 4> Lights;
	};

	namespace
	{
		/** The render layer of the client's own player, as of the host's first. */
		constexpr std::int32_t OwnPlayerLayer = 520;
		constexpr std::uint8_t SpectatorType = std::uint8_t(Actors::PlayerType::Spectator);
		/** `CreateControllablePlayer` flags: the two control flags, and a player that replaces one whose HUD stays as it is. */
		constexpr std::uint8_t ControllableFlag = 0x01;
		constexpr std::uint8_t MayMoveFlag = 0x02;
		constexpr std::uint8_t ReplacesPlayerFlag = 0x10;
		/** The blending modes a creation record may name. */
		constexpr std::uint8_t MaxBlendingMode = 4;
		/** The event types fit 16 bits; a larger number names none. */
		constexpr std::uint32_t MaxEventType = 0xFFFF;

		/**
			The fields of packet 110 as the stream of its sender reads a short payload: a field cut by the
			end reads as 0, and so does every field after it.
		*/
		class ZeroPastEnd
		{
		public:
			explicit ZeroPastEnd(Haxel::Containers::ArrayView<const std::uint8_t> data) noexcept : _reader(data), _ended(false) {}

			template<class T>
			T Value() noexcept
			{
				T value{};
				_ended = _ended || !_reader.ReadValue(value);
				return (_ended ? T{} : value);
			}
			std::uint32_t Variable() noexcept
			{
				std::uint32_t value = 0;
				_ended = _ended || !_reader.ReadVariable(value);
				return (_ended ? 0 : value);
			}
			std::int32_t VariableSigned() noexcept
			{
				std::int32_t value = 0;
				_ended = _ended || !_reader.ReadVariableSigned(value);
				return (_ended ? 0 : value);
			}
			/** What is left after the fields read; empty once a field was cut. */
			Haxel::Containers::ArrayView<const std::uint8_t> Rest() noexcept
			{
				Haxel::Containers::ArrayView<const std::uint8_t> bytes;
				if (!_ended) {
					static_cast<void>(_reader.ReadBytes(_reader.GetRemaining(), bytes));
				}
				return bytes;
			}

		private:
			PacketReader _reader;
			bool _ended;
		};

		/** The mirror class a metadata path names: two shots have mirrors of their own, compared as whole strings. */
		std::shared_ptr<Actors::Multiplayer::RemoteActor> makeMirror(Haxel::Containers::StringView metadataPath)
		{
			if (metadataPath == "Weapon/Electro") {
				return std::make_shared<Actors::Multiplayer::ElectroShotMirror>();
			}
			if (metadataPath == "Weapon/Thunderbolt") {
				return std::make_shared<Actors::Multiplayer::ThunderboltShotMirror>();
			}
			return std::make_shared<Actors::Multiplayer::RemoteActor>();
		}
	}

	bool MpLevelHandler::ReadLightEmitters(Haxel::Containers::ArrayView<const std::uint8_t> data, Haxel::Containers::SmallVectorImpl<Actors::LightEmitter>& lights)
	{
		lights.clear();
		PacketReader reader(data);
		std::uint8_t count = 0;
		if (!reader.ReadValue(count)) {
			// No list at all: the actor has no lights.
			return true;
		}
		if (count > MaxReceivedLights) {
			return false;
		}
		lights.reserve(count);
		for (std::uint8_t i = 0; i < count; i++) {
			std::int16_t x = 0;
			std::int16_t y = 0;
			std::uint8_t intensity = 0;
			std::uint8_t brightness = 0;
			std::uint16_t nearRadius = 0;
			std::uint16_t farRadius = 0;
			std::uint16_t extent = 0;
			if (!reader.ReadValue(x) || !reader.ReadValue(y) || !reader.ReadValue(intensity) || !reader.ReadValue(brightness) ||
				!reader.ReadValue(nearRadius) || !reader.ReadValue(farRadius)) {
				lights.clear();
				return false;
			}
			if ((nearRadius & LightHasExtent) != 0 && !reader.ReadValue(extent)) {
				lights.clear();
				return false;
			}
			lights.push_back(PacketHandling::LightOfRecord(x, y, intensity, brightness, nearRadius, farRadius, extent));
		}
		return true;
	}

	// The network thread's side: read, check, post.

	bool MpLevelHandler::HandleServerPacketCreateControllablePlayer(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		ZeroPastEnd fields(data);
		ControllablePlayerCreation creation;
		creation.PlayerIndex = fields.Variable();
		creation.PlayerType = fields.Value<std::uint8_t>();
		creation.Health = fields.VariableSigned();
		creation.Flags = fields.Value<std::uint8_t>();
		creation.Team = fields.Value<std::uint8_t>();
		creation.X = fields.VariableSigned();
		creation.Y = fields.VariableSigned();
		creation.HasCarryOver = (fields.Value<std::uint8_t>() != 0);
		if (creation.HasCarryOver) {
			// The record reads a cut field as 0 too; it carries no bound that could break.
			LevelPackets::Server::CarryOver record;
			static_cast<void>(LevelPackets::ReadPacket(fields.Rest(), record));
			PlayerCarryOver& carryOver = creation.CarryOver;
			carryOver.Type = creation.PlayerType;
			carryOver.CurrentWeapon = record.CurrentWeapon;
			carryOver.Lives = record.Lives;
			carryOver.FoodEaten = record.FoodEaten;
			carryOver.Score = record.Score;
			std::copy(std::begin(record.Gems), std::end(record.Gems), std::begin(carryOver.Gems));
			std::copy(std::begin(record.Ammo), std::end(record.Ammo), std::begin(carryOver.Ammo));
			std::copy(std::begin(record.WeaponUpgrades), std::end(record.WeaponUpgrades), std::begin(carryOver.WeaponUpgrades));
		}

		LOGI("[MP] ServerPacketType::CreateControllablePlayer - playerIndex: {}, playerType: {}, health: {}, flags: 0x{:.2x}, team: {}, x: {}, y: {}",
			creation.PlayerIndex, creation.PlayerType, creation.Health, creation.Flags, creation.Team, creation.X, creation.Y);

		// At once: the packets about this player that follow are read here before the main thread runs.
		_localActorId.store(creation.PlayerIndex, std::memory_order_relaxed);
		InvokeAsync([this, creation]() { CreateControllablePlayer(creation); });
		return true;
	}

	bool MpLevelHandler::HandleServerPacketCreateRemoteActor(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::CreateRemoteActor packet;
		if (!PacketHandling::ReadOrDrop(ServerPacketType::CreateRemoteActor, data, packet)) {
			return true;
		}
		RemoteActorCreation creation;
		creation.Level = this;
		// The path names a file of the client's content: one that could leave it is refused with the packet.
		if (packet.BlendingMode > MaxBlendingMode || !IsSafeContentName(packet.MetadataPath) || !ReadLightEmitters(packet.Lights, creation.Lights)) {
			PacketHandling::LogMalformed(ServerPacketType::CreateRemoteActor);
			return true;
		}
		creation.ActorId = packet.ActorId;
		creation.Flags = packet.Flags;
		creation.Position = Vorn::Vector3i(packet.PositionX, packet.PositionY, packet.Depth);
		creation.State = packet.State;
		creation.MetadataPath = Haxel::Containers::String(packet.MetadataPath);
		creation.Animation = packet.AnimationState;
		creation.Rotation = FromAngle16(packet.Rotation);
		creation.ScaleX = packet.ScaleX;
		creation.ScaleY = packet.ScaleY;
		creation.RendererType = (packet.RendererType <= MaxRendererType ? std::int32_t(packet.RendererType) : -1);
		creation.BlendingMode = std::int32_t(packet.BlendingMode);
		InvokeAsync(std::move(creation));
		return true;
	}

	bool MpLevelHandler::HandleServerPacketCreateMirroredActor(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::CreateMirroredActor packet;
		if (PacketHandling::ReadOrDrop(ServerPacketType::CreateMirroredActor, data, packet)) {
			// The server sends the actor's render layer, which is 16 bits; actors place their pieces
			// below and above it, which a depth near the ends of 32 bits would carry past them.
			if (packet.Depth < 0 || packet.Depth > std::int32_t(std::numeric_limits<std::uint16_t>::max())) {
				PacketHandling::LogMalformed(ServerPacketType::CreateMirroredActor);
				return true;
			}
			InvokeAsync([this, packet]() {
				CreateMirroredActor(packet.ActorId, packet.EventType, packet.EventParams, packet.ActorFlags, packet.TileX, packet.TileY, packet.Depth);
			});
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketDestroyRemoteActor(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::ActorOnly packet;
		if (PacketHandling::ReadOrDrop(ServerPacketType::DestroyRemoteActor, data, packet)) {
			InvokeAsync([this, actorId = packet.ActorId]() { DestroyRemoteActor(actorId); });
		}
		return true;
	}

	bool MpLevelHandler::HandleServerPacketChangeRemoteActorMetadata(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::ChangeRemoteActorMetadata packet;
		if (!PacketHandling::ReadOrDrop(ServerPacketType::ChangeRemoteActorMetadata, data, packet)) {
			return true;
		}
		if (!IsSafeContentName(packet.MetadataPath)) {
			PacketHandling::LogMalformed(ServerPacketType::ChangeRemoteActorMetadata);
			return true;
		}
		InvokeAsync([this, actorId = packet.ActorId, path = Haxel::Containers::String(packet.MetadataPath)]() { ChangeRemoteActorMetadata(actorId, path); });
		return true;
	}

	bool MpLevelHandler::HandleServerPacketMarkRemoteActorAsPlayer(const Peer& peer, PacketData data)
	{
		static_cast<void>(peer);
		LevelPackets::Server::MarkRemoteActorAsPlayer packet;
		if (!PacketHandling::ReadOrDrop(ServerPacketType::MarkRemoteActorAsPlayer, data, packet)) {
			return true;
		}
		// Only players are marked, and a player's id is its index: a larger id would grow the player table without bound.
		if (packet.ActorId >= FirstNonPlayerActorId) {
			PacketHandling::LogMalformed(ServerPacketType::MarkRemoteActorAsPlayer);
			return true;
		}
		InvokeAsync([this, actorId = packet.ActorId, flags = packet.Flags, name = Haxel::Containers::String(packet.PlayerName), furColor = packet.FurColors,
						team = packet.Team]() mutable { MarkRemoteActorAsPlayer(actorId, flags, std::move(name), furColor, team); });
		return true;
	}

	// The main thread's side.

	void MpLevelHandler::CreateControllablePlayer(const ControllablePlayerCreation& creation)
	{
		if (_networkManager == nullptr) {
			return;
		}
		std::shared_ptr<PeerDescriptor> descriptor = _networkManager->GetOrCreateLocalPeerDescriptor(0);
		if (creation.HasCarryOver) {
			// The player takes it over when it is activated.
			descriptor->CarryOver = creation.CarryOver;
			descriptor->HasProgression = true;
		}
		descriptor->Team = creation.Team;

		std::shared_ptr<Actors::Multiplayer::MpClientPlayer> player = std::make_shared<Actors::Multiplayer::MpClientPlayer>();
		player->_peerDescriptor = descriptor;
		descriptor->Player = player.get();

		std::uint8_t params[EventParameterSize] = {creation.PlayerType, 0};
		Actors::ActorActivationDetails details;
		details.Level = this;
		details.Position = Vorn::Vector3i(creation.X, creation.Y, OwnPlayerLayer);
		details.EventParams = params;
		player->Initialize(details);

		player->_hitPoints = creation.Health;
		player->_controllable = ((creation.Flags & ControllableFlag) != 0);
		player->_controllableExternal = ((creation.Flags & MayMoveFlag) != 0);

		descriptor->LapStartTime = Vorn::TimeStamp::Now();
		if (creation.PlayerType != SpectatorType) {
			descriptor->SpectateState = 0;
		}

		Actors::Player* ptr = player.get();
		_players.push_back(ptr);
		AddActor(std::move(player));
		AssignViewport(ptr);
		relayoutViewportsNow();

		if ((creation.Flags & ReplacesPlayerFlag) == 0 && _hud != nullptr) {
			_hud->BeginFadeIn();
		}
	}

	void MpLevelHandler::CreateRemoteActor(const RemoteActorCreation& creation)
	{
		// Only the main thread changes the table, so its own look-up needs no lock; the network thread
		// only reads it, under the lock, which the insertion below takes.
		if (_remoteActors.find(creation.ActorId) != _remoteActors.end()) {
			LOGW("[MP] ServerPacketType::CreateRemoteActor - Actor ({}) already exists", creation.ActorId);
			return;
		}

		// Made outside the lock: no update of the network thread finds the mirror before it is listed.
		std::shared_ptr<Actors::Multiplayer::RemoteActor> mirror = makeMirror(creation.MetadataPath);
		Actors::ActorActivationDetails details;
		details.Level = this;
		details.Position = creation.Position;
		mirror->Initialize(details);

		// Only a player's id (below 256) has a player's record.
		const auto player = (creation.ActorId < FirstNonPlayerActorId ? _remotePlayers.find(creation.ActorId) : _remotePlayers.end());
		if (player != _remotePlayers.end()) {
			const std::uint32_t furColor = ColorPlayerByTeam(GetServerConfiguration(), player->second.Colors, player->second.Team);
			if (furColor != 0) {
				mirror->SetFurColor(furColor);
			}
		}

		const std::int32_t rendererType = (creation.RendererType >= 0 ? creation.RendererType : std::int32_t(mirror->_renderer.GetRendererType()));
		mirror->SyncWithServer(creation.Flags, creation.State, creation.MetadataPath, AnimState(creation.Animation), creation.Rotation, creation.ScaleX,
			creation.ScaleY, rendererType, creation.BlendingMode);
		mirror->_lights.clear();
		mirror->_lights.append(creation.Lights.begin(), creation.Lights.end());

		{
			Vorn::SpinLock::Guard guard(_lock);
			// The id is not listed (see above): the entry is made with the mirror in one step.
			_remoteActors.emplace(creation.ActorId, mirror);
		}
		AddActor(std::move(mirror));
	}

	void MpLevelHandler::CreateMirroredActor(std::uint32_t actorId, std::uint32_t eventType, const std::uint8_t* params, std::uint32_t actorFlags,
		std::int32_t tileX, std::int32_t tileY, std::int32_t depth)
	{
		if (eventType > MaxEventType) {
			return;
		}
		// The main thread's own look-up, as for a mirror. A second actor under one id could never be destroyed by it.
		if (_remoteActors.find(actorId) != _remoteActors.end()) {
			LOGW("[MP] ServerPacketType::CreateMirroredActor - Actor ({}) already exists", actorId);
			return;
		}
		// Where the level's event map puts the actor of an event tile.
		const std::int64_t x = std::int64_t(tileX) * 32 + 16;
		const std::int64_t y = std::int64_t(tileY) * 32 + 16;
		if (x < std::numeric_limits<std::int32_t>::min() || x > std::numeric_limits<std::int32_t>::max() ||
			y < std::numeric_limits<std::int32_t>::min() || y > std::numeric_limits<std::int32_t>::max()) {
			return;
		}
		std::shared_ptr<Actors::ActorBase> actor = GetEventSpawner()->SpawnEventWithState(EventType(eventType), params,
			Actors::ActorState(actorFlags) | Actors::ActorState::FromEventTile, Vorn::Vector3i(std::int32_t(x), std::int32_t(y), depth));
		if (actor == nullptr) {
			return;
		}
		{
			Vorn::SpinLock::Guard guard(_lock);
			_remoteActors[actorId] = actor;
		}
		AddActor(std::move(actor));
	}

	void MpLevelHandler::DestroyRemoteActor(std::uint32_t actorId)
	{
		if (actorId == _localActorId.load(std::memory_order_relaxed)) {
			std::shared_ptr<PeerDescriptor> descriptor = (_networkManager != nullptr ? _networkManager->GetLocalPeerDescriptor() : nullptr);
			Actors::Player* own = nullptr;
			for (std::size_t i = 0; i < _players.size(); i++) {
				if (Actors::Multiplayer::MpClientPlayer::FromActor(_players[i]) != nullptr) {
					own = _players[i];
					_players.erase(_players.begin() + i);
					break;
				}
			}
			if (own == nullptr) {
				return;
			}
			if (descriptor != nullptr && descriptor->Player == own) {
				descriptor->Player = nullptr;
			}
			own->SetState(Actors::ActorState::Destroyed, true);
			RemoveViewport(own);
			relayoutViewportsNow();
			return;
		}

		std::shared_ptr<Actors::ActorBase> actor;
		{
			Vorn::SpinLock::Guard guard(_lock);
			const auto found = _remoteActors.find(actorId);
			if (found != _remoteActors.end()) {
				actor = std::move(found->second);
				_remoteActors.erase(found);
				_remotePlayers.erase(actorId);
			}
		}
		if (actor == nullptr) {
			LOGW("[MP] ServerPacketType::DestroyRemoteActor - actorId: {} - Actor not found", actorId);
			return;
		}
		actor->SetState(Actors::ActorState::Destroyed, true);
	}

	void MpLevelHandler::ChangeRemoteActorMetadata(std::uint32_t actorId, Haxel::Containers::StringView path)
	{
		std::shared_ptr<Actors::ActorBase> actor;
		{
			Vorn::SpinLock::Guard guard(_lock);
			const auto found = _remoteActors.find(actorId);
			if (found != _remoteActors.end()) {
				actor = found->second;
			}
		}
		Actors::Multiplayer::RemoteActor* mirror = Actors::Multiplayer::RemoteActor::FromActor(actor.get());
		if (mirror == nullptr) {
			return;
		}
		// Loading reads files: the network thread, which waits on the lock, must not wait for it.
		Resources::Metadata* metadata = ContentResolver::Get().RequestMetadata(path, mirror->GetFurColor() != 0);
		Vorn::SpinLock::Guard guard(_lock);
		const auto found = _remoteActors.find(actorId);
		if (found != _remoteActors.end() && found->second.get() == mirror) {
			mirror->ApplyMetadata(metadata);
		}
	}

	void MpLevelHandler::MarkRemoteActorAsPlayer(std::uint32_t actorId, std::uint8_t flags, Haxel::Containers::String&& name, std::uint32_t furColor, std::uint8_t team)
	{
		using Mark = LevelPackets::Server::MarkRemoteActorAsPlayer;
		if (actorId == _localActorId.load(std::memory_order_relaxed)) {
			if (std::shared_ptr<PeerDescriptor> descriptor = (_networkManager != nullptr ? _networkManager->GetLocalPeerDescriptor() : nullptr)) {
				if (!name.empty()) {
					descriptor->PlayerName = std::move(name);
				}
				if ((flags & Mark::HasTeam) != 0) {
					descriptor->Team = team;
				}
			}
			return;
		}
		if (actorId >= FirstNonPlayerActorId) {
			return;
		}

		std::uint32_t colors = 0;
		std::uint8_t playerTeam = 0;
		{
			Vorn::SpinLock::Guard guard(_lock);
			RemotePlayerInfo& info = _remotePlayers[actorId];
			if (!name.empty()) {
				info.Name = std::move(name);
			}
			info.Flags = flags;
			if ((flags & Mark::HasTeam) != 0) {
				info.Team = team;
			}
			if ((flags & Mark::HasFurColors) != 0) {
				info.Colors = furColor;
			}
			colors = info.Colors;
			playerTeam = info.Team;
		}
		if ((flags & (Mark::HasTeam | Mark::HasFurColors)) != 0) {
			ApplyTeamColorToRemotePlayer(actorId, colors, playerTeam);
		}
	}

	void MpLevelHandler::ApplyTeamColorToRemotePlayer(std::uint32_t actorId, std::uint32_t colours, std::uint8_t team)
	{
		const std::uint32_t recoloured = ColorPlayerByTeam(GetServerConfiguration(), colours, team);
		std::shared_ptr<Actors::ActorBase> actor;
		{
			Vorn::SpinLock::Guard guard(_lock);
			const auto found = _remoteActors.find(actorId);
			if (found != _remoteActors.end()) {
				actor = found->second;
			}
		}
		// The colour reloads the mirror's metadata: outside the lock the network thread waits on.
		if (Actors::Multiplayer::RemoteActor* mirror = Actors::Multiplayer::RemoteActor::FromActor(actor.get())) {
			mirror->SetFurColor(recoloured);
		}
	}

	void MpLevelHandler::relayoutViewportsNow()
	{
		// A run without a device (headless, the tests) has no drawable; its views keep their layout.
		if (const Vorn::IGfxDevice* device = Vorn::GetApplication().GetGfxDevice()) {
			Vorn::Viewport::GetChain().clear();
			OnInitializeViewport(device->drawableWidth(), device->drawableHeight());
		}
	}
}
