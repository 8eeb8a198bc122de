// The level-state snapshot: the whole state of a level written when the players enter a special
// level, and the level rebuilt from it when they come back. Its actor section is also the tail of the
// checkpoint state. The bytes stay in memory, but a resume file carries them too, so reading them
// back trusts no count, index or name.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/I18n.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/Formats/StateReader.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"

#include <cmath>
#include <cstring>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::ActorState;
using Zelk2::Actors::Player;

namespace Zelk2
{
	namespace
	{
		// Written into each new snapshot. InitializeFromLevelState also takes version 1, which has
		// no list of visited special levels.
		constexpr std::uint16_t LevelStateVersion = 2;
		constexpr std::int64_t LevelStateCapacity = 65536;
		constexpr std::int64_t PlayerStateCapacity = 512;
		constexpr std::int64_t ActorStateCapacity = 256;
		/** The state bits an event actor's record keeps: where it came from and its light. */
		constexpr std::uint32_t StoredActorStateMask = 0x7;
		/** The smallest event-actor record: type, parameters, three positions, the flags, the spawn time and the state's count. */
		constexpr std::uint64_t EventActorRecordSize = 2 + EventParameterSize + 3 + 1 + 4 + 1;
		/** The longest state one actor or player may store, and the most special levels on one way. */
		constexpr std::uint32_t MaxActorStateLength = 1u << 20;
		constexpr std::uint32_t MaxVisitedSpecialLevels = 4096;
		/** Render layer of the first player; each further player is drawn one layer below. */
		constexpr std::int32_t FirstPlayerLayer = 520;

		// These bits are packed into one byte of the snapshot's header. Their values are part of
		// the format and must not change while snapshots of this version can still be read.
		enum LevelStateFlags : std::uint8_t
		{
			Reforged = 0x01,
			CheatsUsed = 0x02,
			InitialCheckpointSaved = 0x04,
		};

		// Has no 255-byte limit, unlike the short strings of the resume file. The reader sets its
		// own limit, MaxResumedNameLength for the names in a snapshot.
		void writeString(Haxel::IO::Stream& dest, StringView value)
		{
			dest.WriteVariableUint32(std::uint32_t(value.size()));
			dest.Write(value.data(), std::int64_t(value.size()));
		}

		// The length in front lets a reader take the block whole, even when it cannot use what is
		// inside, and go on with the next field.
		void writeBytes(Haxel::IO::Stream& dest, const std::uint8_t* data, std::size_t size)
		{
			dest.WriteVariableUint32(std::uint32_t(size));
			dest.Write(data, std::int64_t(size));
		}

		/** A finite value, or `fallback` for one that is not. */
		float finiteOr(float value, float fallback) noexcept
		{
			return (std::isfinite(value) ? value : fallback);
		}
	}

	// Writes the level as it is at this moment: header, tiles, events, players, actors, then the
	// checkpoint, the return level and the visited special levels. InitializeFromLevelState and
	// RestoreLevelState read the same order, so a change here needs a change there and a new
	// version. The target level is needed just for the visited list at the end.
	std::shared_ptr<LevelStateSnapshot> LevelHandler::WriteLevelState(StringView targetLevel)
	{
		Haxel::IO::MemoryStream stream(LevelStateCapacity);
		stream.WriteValue<std::uint16_t>(LevelStateVersion);
		writeString(stream, _levelFileName);
		stream.WriteValue<std::uint8_t>(_difficulty);
		const std::uint8_t flags = std::uint8_t((_isReforged ? Reforged : 0) | (_cheatsUsed ? CheatsUsed : 0) |
			(_initialCheckpointSaved ? InitialCheckpointSaved : 0));
		stream.WriteValue<std::uint8_t>(flags);
		// Both times are kept: the level goes on from the current one, and a later return to the
		// checkpoint needs the other.
		stream.WriteValue<float>(_elapsedFrames);
		stream.WriteValue<float>(_checkpointFrames);
		stream.WriteValue<float>(_waterLevel);
		stream.WriteValue<std::uint8_t>(std::uint8_t(_weatherType));
		stream.WriteValue<std::uint8_t>(_weatherIntensity);
		writeString(stream, _musicDefaultPath);
		writeString(stream, _musicCurrentPath);
		// The left edge and width of the camera's limits. RestoreLevelState applies them again
		// when they differ from those of the freshly loaded level.
		stream.WriteVariableInt32(_viewBounds.X);
		stream.WriteVariableInt32(_viewBounds.W);

		if (_tileMap != nullptr) {
			_tileMap->SerializeSnapshotToStream(stream);
		} else {
			stream.WriteVariableInt32(-1);
		}
		if (_eventMap != nullptr) {
			_eventMap->SerializeSnapshotToStream(stream);
		} else {
			stream.WriteVariableInt32(0);
			stream.WriteVariableUint32(0);
			stream.WriteVariableUint32(0);
			stream.WriteValue<std::uint8_t>(0);
		}

		stream.WriteValue<std::uint8_t>(std::uint8_t(_players.size()));
		for (Player* player : _players) {
			stream.WriteValue<std::uint8_t>(std::uint8_t(player->_playerIndex));
			stream.WriteValue<std::uint8_t>(std::uint8_t(player->_playerType));
			// The player's state is written to a stream of its own first, because its length has
			// to stand in front of it and is not known earlier.
			Haxel::IO::MemoryStream playerState(PlayerStateCapacity);
			player->OnSerialize(playerState);
			writeBytes(stream, playerState.GetBuffer(), std::size_t(playerState.GetSize()));
		}

		WriteActorStates(stream);
		writeBytes(stream, _checkpointState.data(), _checkpointState.size());
		// The snapshot of the level to return to is nested as a plain block. The way back through
		// several levels is kept that way, at the price of a snapshot that grows with each one.
		if (_returnLevelState != nullptr) {
			writeBytes(stream, _returnLevelState->data(), _returnLevelState->size());
		} else {
			stream.WriteVariableUint32(0);
		}
		// The extra one is the target level, written after the loop. With two levels visited
		// before, the count is 3.
		stream.WriteVariableUint32(std::uint32_t(_visitedSpecialLevels.size() + 1));
		for (const String& visited : _visitedSpecialLevels) {
			writeString(stream, visited);
		}
		writeString(stream, targetLevel);

		std::shared_ptr<LevelStateSnapshot> snapshot = std::make_shared<LevelStateSnapshot>();
		// The bytes are copied up to the written size, since the stream ends with this method.
		snapshot->append(stream.GetBuffer(), stream.GetBuffer() + stream.GetSize());
		return snapshot;
	}

	// Splits the actors into two lists first, because each list's count goes ahead of its records.
	// Actors that can be made again from their event are stored with their state. Of the others,
	// those from an event tile or generator leave just their tile, so that the event can spawn
	// anew, and the rest are left out.
	void LevelHandler::WriteActorStates(Haxel::IO::Stream& dest)
	{
		Haxel::Containers::SmallVector<ActorBase*, 0> eventActors;
		Haxel::Containers::SmallVector<ActorBase*, 0> originActors;
		for (const std::shared_ptr<ActorBase>& actor : _actors) {
			// Destroyed actors and those without hit points are skipped, and so are those that
			// stay through a return to the checkpoint. Players are skipped because they have a
			// section of their own.
			if (actor->GetState(ActorState::Destroyed | ActorState::KeepOnCheckpointReturn) || actor->_hitPoints <= 0 ||
				actor->As<Player>() != nullptr) {
				continue;
			}
			const Events::EventSpawner::SpawnableEvent* entry = _eventSpawner.FindSpawnable(actor->_eventType);
			// Storing the state makes sense only if the spawner has a function to create this
			// event type, since InitializeActorsFromStream rebuilds the actor through it.
			if (actor->GetState(ActorState::Activated) && actor->IsCreatedByEvent() && entry != nullptr && entry->Create != nullptr) {
				eventActors.push_back(actor.get());
			} else if (actor->GetState(ActorState::FromEventTile | ActorState::FromGenerator)) {
				originActors.push_back(actor.get());
			}
		}

		dest.WriteVariableUint32(std::uint32_t(eventActors.size()));
		// One scratch stream for every actor's own state: a checkpoint writes hundreds of them.
		Haxel::IO::MemoryStream actorState(ActorStateCapacity);
		for (ActorBase* actor : eventActors) {
			dest.WriteValue<std::uint16_t>(std::uint16_t(actor->_eventType));
			dest.Write(actor->_eventParams, EventParameterSize);
			dest.WriteVariableInt32(actor->_activationPos.X);
			dest.WriteVariableInt32(actor->_activationPos.Y);
			dest.WriteVariableInt32(actor->_activationPos.Z);
			// Keeps the three lowest bits: a state of 0x2D is stored as 0x05. The reader applies
			// the same mask, so no other bit can come in from the file.
			dest.WriteVariableUint32(std::uint32_t(actor->_state) & StoredActorStateMask);
			dest.WriteValue<float>(actor->_activationFrame);
			// The shared stream is emptied and set back to its start. Otherwise an actor with a
			// short state would also store what the one before it left behind.
			actorState.SetSize(0);
			actorState.Seek(0, Haxel::IO::SeekOrigin::Begin);
			actor->OnSerialize(actorState);
			writeBytes(dest, actorState.GetBuffer(), std::size_t(actorState.GetSize()));
		}

		dest.WriteVariableUint32(std::uint32_t(originActors.size()));
		for (ActorBase* actor : originActors) {
			dest.WriteVariableInt32(actor->_eventTile.X);
			dest.WriteVariableInt32(actor->_eventTile.Y);
			dest.WriteValue<std::uint8_t>(actor->GetState(ActorState::FromGenerator) ? 1 : 0);
		}
	}

	// Reads the two lists of WriteActorStates: actors to rebuild with their state, then tiles
	// whose events are set free again. The event map must be restored beforehand, because both
	// parts change its tiles. A false leaves the actors added so far in place, and the caller has
	// to give up the level.
	bool LevelHandler::InitializeActorsFromStream(Formats::StateReader& src)
	{
		const std::uint32_t eventActors = src.ReadVariableUint32();
		// Compares the count with what the remaining bytes could hold at the smallest record size,
		// so a damaged count fails here instead of driving a long loop.
		if (!src.IsValid() || !src.CanHold(eventActors, EventActorRecordSize)) {
			LOGE("Saved actors are damaged");
			return false;
		}
		Haxel::Containers::SmallVector<std::uint8_t, 0> state;
		for (std::uint32_t k = 0; k < eventActors; k++) {
			const EventType type = EventType(src.Read<std::uint16_t>());
			std::uint8_t params[EventParameterSize] = {};
			src.ReadBytes(params, EventParameterSize);
			const std::int32_t x = src.ReadVariableInt32();
			const std::int32_t y = src.ReadVariableInt32();
			const std::int32_t z = src.ReadVariableInt32();
			const ActorState flags = ActorState(src.ReadVariableUint32() & StoredActorStateMask);
			const float spawnTime = src.Read<float>();
			// The state is read before the actor is made. If the spawn yields nothing, the stream
			// still stands at the next record.
			if (!src.ReadBlock(state, MaxActorStateLength)) {
				LOGE("Saved actors are damaged");
				return false;
			}

			std::shared_ptr<ActorBase> actor = _eventSpawner.SpawnEventWithState(type, params, flags, Vorn::Vector3i(x, y, z));
			if (actor != nullptr) {
				actor->_activationFrame = ClampSavedFrames(spawnTime);
				// The actor reads from a stream over its own bytes alone. If it takes fewer than
				// were stored, the following records are not shifted, and a warning is enough.
				Haxel::IO::MemoryStream actorState(state.data(), std::int64_t(state.size()));
				actor->OnDeserialize(actorState);
				const std::int64_t read = actorState.GetPosition();
				if (read != std::int64_t(state.size())) {
					LOGW("Object of event type {} read {} bytes of its state instead of {}", std::uint16_t(type), read, state.size());
				}
				ActorBase* added = actor.get();
				// Passed without a move, because a generator may take the same pointer below.
				AddActor(actor);

				const Vorn::Vector2i origin = added->_eventTile;
				if (_eventMap != nullptr && origin.X >= 0 && origin.Y >= 0) {
					// The generator bit is tested first, so an actor that carries both origin bits
					// is linked to its generator and not treated as a plain tile event.
					if (HasAny(flags, ActorState::FromGenerator)) {
						if (Events::EventMap::GeneratorInfo* generator = _eventMap->FindGenerator(origin.X, origin.Y)) {
							_eventMap->GetEventTile(origin.X, origin.Y)->IsEventActive = 1;
							// The generator has to point at the rebuilt actor, as the one it
							// spawned before does not exist in this level.
							generator->SpawnedActor = actor;
						}
					} else if (HasAny(flags, ActorState::FromEventTile)) {
						Events::EventMap::EventTile* tile = _eventMap->GetEventTile(origin.X, origin.Y);
						if (tile != nullptr && tile->Type != EventType::Empty) {
							tile->IsEventActive = 1;
						}
					}
				}
			} else if (HasAny(flags, ActorState::FromEventTile | ActorState::FromGenerator) && _eventMap != nullptr) {
				// An actor this build cannot make: its event spawns anew when the players come near.
				const Vorn::Vector2i origin = _eventMap->GetOriginTile(Vorn::Vector2i(x, y), type);
				// With no actor to ask for its tile, the origin was found from the saved position
				// and type. A generator is reset in addition, and the event is deactivated in both
				// cases.
				if (HasAny(flags, ActorState::FromGenerator)) {
					_eventMap->ResetGenerator(origin.X, origin.Y);
				}
				_eventMap->DeactivateEvent(origin.X, origin.Y);
			}
		}

		const std::uint32_t originActors = src.ReadVariableUint32();
		// The smallest record has 3 bytes: one for each coordinate and one for the flag. With 30
		// bytes left, a count of 11 is refused.
		if (!src.IsValid() || !src.CanHold(originActors, 3)) {
			LOGE("Saved actors are damaged");
			return false;
		}
		for (std::uint32_t k = 0; k < originActors; k++) {
			const std::int32_t tx = src.ReadVariableInt32();
			const std::int32_t ty = src.ReadVariableInt32();
			const std::uint8_t fromGenerator = src.Read<std::uint8_t>();
			if (!src.IsValid()) {
				LOGE("Saved actors are damaged");
				return false;
			}
			// The record has been read by now, so a level without an event map skips it and stays
			// in step.
			if (_eventMap != nullptr) {
				if (fromGenerator == 1) {
					_eventMap->ResetGenerator(tx, ty);
				}
				_eventMap->DeactivateEvent(tx, ty);
			}
		}
		return true;
	}

	// Reads what WriteLevelState wrote, header first, and leaves the sections after it to
	// RestoreLevelState once the level is loaded. The snapshot says how the level was, and
	// levelInit brings what has happened since: the total time, the cheats and what the players
	// carry.
	bool LevelHandler::InitializeFromLevelState(const std::shared_ptr<LevelStateSnapshot>& levelState, const LevelInitialization& levelInit)
	{
		Haxel::IO::MemoryStream stream(levelState->data(), std::int64_t(levelState->size()));
		Formats::StateReader src(stream);
		const std::uint16_t version = src.Read<std::uint16_t>();
		if (version != 1 && version != 2) {
			LOGE("Level state has unsupported version {}", version);
			return false;
		}

		String levelName;
		src.ReadString(levelName, MaxResumedNameLength);
		_levelFileName = std::move(levelName);
		_difficulty = src.Read<std::uint8_t>();
		const std::uint8_t flags = src.Read<std::uint8_t>();
		_isReforged = levelInit.IsReforged;
		// Cheats used in either place count, so neither a visit to a special level nor the return
		// from it clears the mark.
		_cheatsUsed = (levelInit.CheatsUsed || (flags & CheatsUsed) != 0);
		_initialCheckpointSaved = ((flags & InitialCheckpointSaved) != 0);
		const float elapsedFrames = ClampSavedFrames(src.Read<float>());
		_checkpointFrames = ClampSavedFrames(src.Read<float>());
		const float waterLevel = finiteOr(src.Read<float>(), 0.0f);
		const WeatherType weatherType = WeatherType(src.Read<std::uint8_t>());
		const std::uint8_t weatherIntensity = src.Read<std::uint8_t>();
		String musicDefault, musicCurrent;
		src.ReadString(musicDefault, MaxResumedNameLength);
		src.ReadString(musicCurrent, MaxResumedNameLength);
		const std::int32_t limitLeft = src.ReadVariableInt32();
		const std::int32_t limitWidth = src.ReadVariableInt32();
		// The level and music names are checked before StartSavedLevel loads anything by them.
		if (!src.IsValid() || !IsSafeContentName(_levelFileName) || !IsSafeContentName(musicDefault) || !IsSafeContentName(musicCurrent)) {
			LOGE("Level state is damaged");
			return false;
		}

		// The restored frames are counted again by this level, so their time is taken off the
		// total. A total of 300000 ms with 120000 ms restored gives a start of 180000. The
		// comparison keeps a smaller total from wrapping around and gives 0.
		const std::uint64_t elapsedMilliseconds = FramesToMilliseconds(elapsedFrames);
		_elapsedMillisecondsBegin = (levelInit.ElapsedMilliseconds > elapsedMilliseconds ? levelInit.ElapsedMilliseconds - elapsedMilliseconds : 0);

		return StartSavedLevel("Level \"{}\" restored", [&](LevelDescriptor&& descriptor) {
			// The music that played when the players left, over the level's own.
			descriptor.MusicPath = musicCurrent;
			AttachComponents(std::move(descriptor));
			// Set after AttachComponents, which was handed the current music as the level's path,
			// so the level's own default is kept apart from it.
			_musicDefaultPath = std::move(musicDefault);
			_weatherType = weatherType;
			_waterLevel = waterLevel;
			_weatherIntensity = weatherIntensity;
			if (!RestoreLevelState(src, version, levelInit, elapsedFrames, limitLeft, limitWidth)) {
				LOGE("Cannot restore level \"{}\"", _levelFileName);
				return false;
			}
			return true;
		});
	}

	// The frame around both ways of starting a saved level, from a resume file and from a
	// snapshot. It loads the level named in _levelFileName, which the caller must have set and
	// checked, and hands the descriptor to the callback. The result is false if either the loading
	// or the callback fails.
	bool LevelHandler::StartSavedLevel(const char* startedFormat, Haxel::Containers::Function<bool(LevelDescriptor&&)>&& restore)
	{
		ContentResolver& resolver = ContentResolver::Get();
		resolver.BeginLoading();
		_noiseTexture = resolver.CreateNoiseTexture();
		_rootNode = std::make_unique<Vorn::SceneNode>();
		// The actors' nodes belong to the actors and the tile map to this handler.
		_rootNode->SetDeleteChildrenOnDestruction(false);
		_console = std::make_unique<UI::InGameConsole>(this);

		bool result = false;
		{
			// The inner scope ends the descriptor's life before EndLoading is called.
			LevelDescriptor descriptor;
			if (!LoadLevel(descriptor)) {
				LOGE("Cannot load level \"{}\"", _levelFileName);
			} else {
				// The display name is used here, ahead of the callback, because the descriptor is
				// moved into it.
				UI::InGameConsole::WriteLine(UI::MessageLevel::Debug, Vorn::I18n::Get().GetTranslationFormatted(startedFormat, descriptor.DisplayName));
				result = restore(std::move(descriptor));
			}
		}
		// Reached after a failure too, so each BeginLoading above has its EndLoading.
		resolver.EndLoading();
		return result;
	}

	// Reads the sections in the order WriteLevelState wrote them, and that order also suits the
	// work: the event map is ready before the actors mark its tiles, and the players exist before
	// the camera is set. On false the level is partly filled and must not be played.
	bool LevelHandler::RestoreLevelState(Formats::StateReader& src, std::uint16_t version, const LevelInitialization& levelInit,
		float elapsedFrames, std::int32_t limitLeft, std::int32_t limitWidth)
	{
		if (_tileMap != nullptr) {
			if (!_tileMap->InitializeSnapshotFromStream(src)) {
				return false;
			}
		} else if (src.ReadVariableInt32() != -1 || !src.IsValid()) {
			return false;
		}
		if (_eventMap == nullptr || !_eventMap->InitializeSnapshotFromStream(src)) {
			return false;
		}

		const std::uint8_t playerCount = src.Read<std::uint8_t>();
		if (!src.IsValid() || playerCount > LevelInitialization::MaxPlayerCount) {
			LOGE("Saved players are damaged");
			return false;
		}
		Haxel::Containers::SmallVector<std::uint8_t, 0> state;
		for (std::int32_t i = 0; i < std::int32_t(playerCount); i++) {
			const std::uint8_t playerIndex = src.Read<std::uint8_t>();
			const std::uint8_t playerType = src.Read<std::uint8_t>();
			// The block is read before the index is judged, and both must hold before the index is
			// used for the render layer and the player's parameters.
			if (!src.ReadBlock(state, MaxActorStateLength) || playerIndex >= LevelInitialization::MaxPlayerCount) {
				LOGE("Saved players are damaged");
				return false;
			}

			std::shared_ptr<Player> player = CreatePlayer(i);
			const std::uint8_t playerParams[EventParameterSize] = {playerType, playerIndex};
			Actors::ActorActivationDetails details;
			details.Level = this;
			// The record has no position outside the player's own state, so Initialize gets zero
			// and OnDeserialize follows it.
			details.Position = Vorn::Vector3i(0, 0, FirstPlayerLayer - playerIndex);
			details.EventParams = playerParams;
			player->Initialize(details);
			Player* ptr = player.get();
			AssignViewport(ptr);
			Haxel::IO::MemoryStream playerState(state.data(), std::int64_t(state.size()));
			ptr->OnDeserialize(playerState);
			_players.push_back(ptr);
			AddActor(std::move(player));

			// A type of 0 means nothing was carried over for this player, who then stays exactly
			// as in the snapshot.
			if (i < LevelInitialization::MaxPlayerCount && levelInit.PlayerCarryOvers[i].Type != 0) {
				const PlayerCarryOver& carryOver = levelInit.PlayerCarryOvers[i];
				std::int32_t restoredGems[4];
				// Copied before the carry-over is received, because that call may change the
				// inventory and the gain is measured against the old counts.
				std::memcpy(restoredGems, ptr->_inventory.gems, sizeof(restoredGems));
				// Keeps the top bit of the last exit type and replaces the rest with a warp.
				ptr->ReceiveLevelCarryOver(ExitType((levelInit.LastExitType & 0x80) | std::uint8_t(ExitType::Warp)), carryOver);
				for (std::int32_t g = 0; g < 4; g++) {
					// The gems gained in the special level; never fewer than none.
					const std::int64_t gained = std::int64_t(carryOver.Gems[g]) - std::int64_t(restoredGems[g]);
					// 10 gems restored and 14 carried give 4, while 10 and 6 give 0. The 64-bit
					// difference cannot overflow, and the upper limit makes it fit the field
					// again.
					ptr->_levelStartGems[g] = std::int32_t(gained > 0 ? std::min<std::int64_t>(gained, INT32_MAX) : 0);
				}
				if (carryOver.Type != std::uint8_t(ptr->_playerType)) {
					ptr->SetPlayerType(Actors::PlayerType(carryOver.Type));
				}
				// The snapshot was taken while the player may have been moving, so the speed and
				// forces it held are cleared.
				ptr->_velocity = Vorn::Vector2f();
				ptr->_pushForce = Vorn::Vector2f();
				ptr->_liftForce = 0.0f;
				ptr->_isOnUnleftExit = true;
			}
		}

		_hud = CreateHUD();
		_hud->BeginFadeIn();
		AttachHUD();
		// The clock goes on from the moment of leaving, unlike a resume from the file, which
		// starts at the checkpoint.
		_elapsedFrames = elapsedFrames;

		if (!InitializeActorsFromStream(src)) {
			return false;
		}

		src.ReadBlock(_checkpointState, MaxLevelStateLength);
		Haxel::Containers::SmallVector<std::uint8_t, 0> returnState;
		src.ReadBlock(returnState, MaxLevelStateLength);
		// Covers both blocks above. An empty return state is valid and means that there is no
		// further level to go back to.
		if (!src.IsValid()) {
			LOGE("Level state is damaged");
			return false;
		}
		if (!returnState.empty()) {
			_returnLevelState = std::make_shared<LevelStateSnapshot>(std::move(returnState));
		}
		// A version 1 snapshot ends here, and the visited list is left as it is.
		if (version >= 2) {
			const std::uint32_t visited = src.ReadVariableUint32();
			// Each name takes at least the byte of its length, so the count can be held against
			// the bytes left as well as the fixed limit.
			if (!src.IsValid() || visited > MaxVisitedSpecialLevels || !src.CanHold(visited, 1)) {
				LOGE("Level state is damaged");
				return false;
			}
			_visitedSpecialLevels.clear();
			for (std::uint32_t k = 0; k < visited; k++) {
				String name;
				if (!src.ReadString(name, MaxResumedNameLength)) {
					LOGE("Level state is damaged");
					return false;
				}
				_visitedSpecialLevels.push_back(std::move(name));
			}
		}

		if (!_players.empty()) {
			// Limits equal to those of the loaded level need no work. Others are applied before
			// the cameras snap to the players below.
			if (limitLeft != _viewBounds.X || limitWidth != _viewBounds.W) {
				LimitCameraView(_players[0], _players[0]->_position, limitLeft, limitWidth);
			}
			for (Player* player : _players) {
				SnapCameraToPlayer(player, true);
			}
		}
		PreloadCommonResources();
		return true;
	}
}
