// Level changes, checkpoints and game over: the countdown of a pending change, the record of the
// next level, the level's state kept when the players enter a special level, and the checkpoint
// state a dying player returns to.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Zelk2/Actors/Bosses/BossBase.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/Events/EventMap.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Formats/StateReader.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"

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
		/** The part of "episode/level" before the first slash; the whole name when it has none. */
		StringView episodeOf(StringView levelName)
		{
			return levelName.partition('/')[0];
		}
	}

	// An explicit name wins. Without one, a Bonus exit takes the level's secret default and every
	// other type the normal default. An empty result means there is no usable target, so callers
	// have to expect it.
	String LevelHandler::ResolveTargetLevel(ExitType exitType, StringView nextLevel)
	{
		StringView name = nextLevel;
		if (name.empty()) {
			name = ((exitType & ExitType::TypeMask) == ExitType::Bonus ? StringView(_defaultSecretLevel) : StringView(_defaultNextLevel));
		}
		if (name.empty()) {
			return {};
		}
		// A bare name stays in the current episode: in "ep/01", "02" becomes "ep/02", while
		// "other/02" is taken as it is.
		String result = (name.contains('/') ? String(name) : String::concatenate(episodeOf(_levelFileName), StringView("/"), name));
		// The name comes from the level file or an actor's parameters: it must stay a content name.
		if (!IsSafeContentName(result)) {
			return {};
		}
		return result;
	}

	// The first change to arrive wins, and later calls return without effect while one is pending.
	// The snapshot is written before the change is recorded and the players are told, so it holds
	// the level as it stood before they react.
	void LevelHandler::BeginLevelChange(ActorBase* initiator, ExitType exitType, StringView nextLevel)
	{
		if (_nextLevelType != ExitType::None) {
			return;
		}

		if (SupportsStateSnapshots()) {
			const String target = ResolveTargetLevel(exitType, nextLevel);
			String targetNext;
			bool isSpecial = false;
			// The current level is excluded, so leaving a special level by its own name does not
			// save that special level as the state to come back to.
			if (!target.empty() && target != StringView(_levelFileName) && ContentResolver::Get().TryReadLevelInfo(target, targetNext) &&
				!targetNext.empty()) {
				// A special level names itself as its next level, possibly without its episode.
				const String fullNext =
					(targetNext.contains('/') ? std::move(targetNext) : String::concatenate(episodeOf(target), StringView("/"), targetNext));
				// For target "ep/bonus", a next level of "bonus" expands to "ep/bonus" and
				// matches, while "02" expands to "ep/02" and does not.
				isSpecial = (fullNext == StringView(target));
			}
			if (isSpecial) {
				if (_checkpointPending) {
					CaptureCheckpointState();
				}
				_savedLevelState = WriteLevelState(target);
				LOGI("Level \"{}\" is a special level, the current state was saved ({} bytes)", target, _savedLevelState->size());
			}
		}

		// The name is kept as given, possibly empty; PrepareNextLevel resolves it again together
		// with the exit type.
		_nextLevelName = nextLevel;
		_nextLevelType = exitType;

		if ((exitType & ExitType::FastTransition) == ExitType::FastTransition) {
			const ExitType kind = (exitType & ExitType::TypeMask);
			// A zero wait lets the change happen on the first UpdatePendingLevelChange in which
			// every player is ready. Fast transitions neither fade out nor stop the music.
			_nextLevelTime = (kind == ExitType::Warp || kind == ExitType::Bonus || kind == ExitType::Boss ? FastLevelChangeFrames : 0.0f);
		} else {
			_nextLevelTime = LevelChangeFrames;
			if (_hud != nullptr) {
				_hud->BeginFadeOut(LevelChangeFadeDelay);
			}
			StopLevelMusic();
		}

		// This call announces the change with its real type. UpdatePendingLevelChange later calls
		// the same method with null and None, and only there does the answer count.
		for (Player* player : _players) {
			player->OnLevelChanging(initiator, exitType);
		}
	}

	void LevelHandler::UpdatePendingLevelChange()
	{
		bool ready = true;
		for (Player* player : _players) {
			// Every player is asked every frame, also after one said it is not ready.
			ready = player->OnLevelChanging(nullptr, ExitType::None) && ready;
		}
		// Both conditions must hold: a player who is not ready delays the change even after the
		// time has run out.
		if (ready && _nextLevelTime <= 0.0f) {
			ChangeToNextLevel();
		}
	}

	void LevelHandler::ChangeToNextLevel()
	{
		LevelInitialization levelInit;
		PrepareNextLevel(levelInit);
		HandleLevelChange(std::move(levelInit));
	}

	void LevelHandler::PrepareNextLevel(LevelInitialization& levelInit)
	{
		const String target = ResolveTargetLevel(_nextLevelType, _nextLevelName);
		// A special level's next level is itself, so leaving "ep/bonus" for "bonus" resolves to
		// the current name. With a return state held, that means resuming the level stored there.
		// Any other target starts by name and takes the saved state along as the previous level's.
		if (_returnLevelState != nullptr && target == StringView(_levelFileName)) {
			levelInit.LevelName = ReadLevelStateName(*_returnLevelState);
			levelInit.LevelState = _returnLevelState;
		} else {
			levelInit.LevelName = target;
			levelInit.PreviousLevelState = _savedLevelState;
		}
		levelInit.LastEpisodeName = episodeOf(_levelFileName);
		levelInit.Difficulty = GameDifficulty(_difficulty);
		levelInit.IsReforged = _isReforged;
		levelInit.CheatsUsed = _cheatsUsed;
		levelInit.LastExitType = std::uint8_t(_nextLevelType);
		// The time from before this level is added, so the total runs on from level to level.
		levelInit.ElapsedMilliseconds = _elapsedMillisecondsBegin + FramesToMilliseconds(_elapsedFrames);

		const std::size_t count = (_players.size() < LevelInitialization::MaxPlayerCount ? _players.size() : LevelInitialization::MaxPlayerCount);
		for (std::size_t i = 0; i < count; i++) {
			levelInit.PlayerCarryOvers[i] = _players[i]->PrepareLevelCarryOver();
		}
	}

	// Reads only the head of the snapshot, a 16-bit version and then the name. An unknown version,
	// an unreadable name or an unsafe one gives an empty string.
	String LevelHandler::ReadLevelStateName(const LevelStateSnapshot& snapshot)
	{
		Haxel::IO::MemoryStream stream(snapshot.data(), std::int64_t(snapshot.size()));
		Formats::StateReader reader(stream);
		const std::uint16_t version = reader.Read<std::uint16_t>();
		if (version != 1 && version != 2) {
			return {};
		}
		String name;
		if (!reader.ReadString(name, MaxResumedNameLength) || !IsSafeContentName(name)) {
			return {};
		}
		return name;
	}

	bool LevelHandler::CanChangeToLevel(ExitType exitType, StringView nextLevel)
	{
		if (_visitedSpecialLevels.empty()) {
			return true;
		}
		// Resolving first lets a bare "bonus" match a visited "ep/bonus".
		const String target = ResolveTargetLevel(exitType, nextLevel);
		for (const String& visited : _visitedSpecialLevels) {
			if (visited == StringView(target)) {
				return false;
			}
		}
		return true;
	}

	void LevelHandler::HandleLevelChange(LevelInitialization&& levelInit)
	{
		_root->ChangeLevel(std::move(levelInit));
	}

	void LevelHandler::HandleGameOver(Player* player)
	{
		static_cast<void>(player);
		LevelInitialization levelInit;
		PrepareNextLevel(levelInit);
		// Set after PrepareNextLevel, which writes LevelName itself and would overwrite it.
		levelInit.LevelName = StringView(":gameover");
		HandleLevelChange(std::move(levelInit));
	}

	bool LevelHandler::SupportsStateSnapshots()
	{
		return IsLocalSession();
	}

	// One player's checkpoint counts for all of them. Event and tile maps are saved at once, but
	// the actors are only marked as pending; CaptureCheckpointState writes them later, at the
	// latest when a player returns or a special level is entered.
	void LevelHandler::ActivateCheckpoint(Player* player, const Vorn::Vector2f& pos)
	{
		_checkpointFrames = GetElapsedFrames();
		const float light = (player != nullptr ? player->_ambientLightTarget : _ambientColor.W);
		for (Player* p : _players) {
			p->_checkpointAmbientLight = light;
			p->_checkpointInventory = p->_inventory;
			p->_checkpointPos = Vorn::Vector2f(pos.X, pos.Y - CheckpointHeight);
			// A player who is Zivo at the checkpoint gets the original type recorded instead.
			p->_playerTypeInitial = (p->_playerType == Actors::PlayerType::Zivo ? p->_playerTypeOriginal : p->_playerType);
		}

		if (IsLocalSession()) {
			if (_eventMap != nullptr) {
				_eventMap->SaveCheckpoint();
			}
			if (_tileMap != nullptr) {
				_tileMap->SaveCheckpoint();
			}
			_checkpointPending = true;
		}
	}

	void LevelHandler::CaptureCheckpointState()
	{
		_checkpointPending = false;
		if (!SupportsStateSnapshots()) {
			return;
		}
		Haxel::IO::MemoryStream stream(CheckpointStateCapacity);
		// RestoreCheckpointState depends on this order: water level in bytes 0 to 3, weather type
		// in byte 4, intensity in byte 5, actors from byte 6.
		stream.WriteValue<float>(_waterLevel);
		stream.WriteValue<std::uint8_t>(std::uint8_t(_weatherType));
		stream.WriteValue<std::uint8_t>(_weatherIntensity);
		WriteActorStates(stream);
		const std::uint8_t* bytes = stream.GetBuffer();
		_checkpointState.clear();
		_checkpointState.append(bytes, bytes + stream.GetSize());
	}

	// Prefers the captured state, replacing the actors with the recorded ones. Without one, a
	// local session only removes what appeared after the checkpoint. Other sessions just get the
	// camera and music reset.
	void LevelHandler::ReturnToCheckpoint(Player* player)
	{
		if (player != nullptr) {
			LimitCameraView(player, player->_position, 0, 0);
			SnapCameraToPlayer(player, false);
		}

		bool restored = false;
		if (IsLocalSession() && SupportsStateSnapshots()) {
			if (_checkpointPending) {
				CaptureCheckpointState();
			}
			if (!_checkpointState.empty()) {
				for (const std::shared_ptr<ActorBase>& actor : _actors) {
					if (actor->As<Player>() == nullptr && !actor->GetState(ActorState::KeepOnCheckpointReturn)) {
						actor->SetState(ActorState::Destroyed, true);
					}
				}
				// Has to follow the loop, which sets the flag tested here; otherwise the level
				// would keep a boss that is about to go.
				if (_activeBoss != nullptr && _activeBoss->GetState(ActorState::Destroyed)) {
					_activeBoss->OnDeactivatedBoss();
					_activeBoss = nullptr;
				}
				if (_eventMap != nullptr) {
					_eventMap->RestoreCheckpoint(false);
				}
				if (_tileMap != nullptr) {
					_tileMap->RestoreCheckpoint();
				}
				// The clock goes back before the actors are recreated, so they start in the
				// checkpoint's time.
				_elapsedFrames = _checkpointFrames;
				RestoreCheckpointState();
				restored = true;
			}
		}

		if (!restored && IsLocalSession()) {
			for (const std::shared_ptr<ActorBase>& actor : _actors) {
				// With a checkpoint at frame 500, an actor activated at 500 stays and one
				// activated at 620 is destroyed.
				if (actor->_activationFrame <= _checkpointFrames || actor->GetState(ActorState::KeepOnCheckpointReturn) ||
					actor->As<Player>() != nullptr) {
					continue;
				}
				actor->SetState(ActorState::Destroyed, true);
				if (_eventMap != nullptr) {
					if (actor->GetState(ActorState::FromGenerator)) {
						_eventMap->ResetGenerator(actor->_eventTile.X, actor->_eventTile.Y);
					}
					if (actor->GetState(ActorState::FromEventTile | ActorState::FromGenerator)) {
						_eventMap->DeactivateEvent(actor->_eventTile.X, actor->_eventTile.Y);
					}
				}
			}
			if (_eventMap != nullptr) {
				_eventMap->RestoreCheckpoint(true);
			}
			_elapsedFrames = _checkpointFrames;
		}

		BeginPlayMusic(_musicDefaultPath, false, false);
	}

	void LevelHandler::RestoreCheckpointState()
	{
		Haxel::IO::MemoryStream stream(_checkpointState.data(), std::int64_t(_checkpointState.size()));
		Formats::StateReader reader(stream);
		// A state shorter than the water level keeps the bytes it has.
		float waterLevel = 0.0f;
		// A full state copies 4 bytes and reads on from byte 4; a 3-byte state copies 3 and leaves
		// nothing for the weather.
		const std::size_t waterBytes = (_checkpointState.size() < sizeof(float) ? _checkpointState.size() : sizeof(float));
		std::memcpy(&waterLevel, _checkpointState.data(), waterBytes);
		stream.Seek(std::int64_t(waterBytes), Haxel::IO::SeekOrigin::Begin);
		_waterLevel = waterLevel;
		_weatherType = WeatherType(reader.Read<std::uint8_t>());
		_weatherIntensity = reader.Read<std::uint8_t>();
		// Checked after the weather reads, so a state cut short there creates no actors.
		if (reader.IsValid()) {
			InitializeActorsFromStream(reader);
		}
	}
}
