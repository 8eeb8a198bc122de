// The operations whose bodies are still their least form: level changes and checkpoints, camera
// operations, the console and pause, and the resume state. Each moves to a concern file of its own
// when it is built.

#include "Zelk2/LevelHandler/LevelHandler.h"

#include "Shared/Base/Log.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver.h"
#include "Zelk2/IRootController.h"
#include "Zelk2/Rendering/PlayerViewport.h"
#include "Zelk2/Tiles/TileCollisionParams.h"
#include "Zelk2/Tiles/TileMap.h"
#include "Zelk2/UI/HUD.h"
#include "Zelk2/UI/InGameConsole.h"

#include <cmath>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;

namespace Zelk2
{

	bool LevelHandler::Initialize(Haxel::IO::Stream& src, std::uint16_t version)
	{
		// The least level part of the resume file: the level's name, as SerializeResumableToStream() wrote it.
		static_cast<void>(version);
		const std::uint32_t length = src.ReadVariableUint32();
		if (length == 0 || length > MaxResumedNameLength) {
			LOGE("Cannot resume the level: its saved state is damaged");
			return false;
		}
		String name(Haxel::Containers::Uninitialized, length);
		if (src.ReadFully(name.data(), length) != std::int64_t(length) || !IsSafeContentName(name)) {
			LOGE("Cannot resume the level: its saved state is damaged");
			return false;
		}
		_levelFileName = std::move(name);
		return true;
	}

	bool LevelHandler::SerializeResumableToStream(Haxel::IO::Stream& dest)
	{
		if (_levelFileName.empty()) {
			return false;
		}
		dest.WriteVariableUint32(std::uint32_t(_levelFileName.size()));
		return dest.Write(_levelFileName.data(), std::int64_t(_levelFileName.size())) == std::int64_t(_levelFileName.size());
	}

	void LevelHandler::SnapCameraToPlayer(ActorBase* target, bool fast)
	{
		static_cast<void>(target);
		static_cast<void>(fast);
	}

	void LevelHandler::BeginLevelChange(ActorBase* initiator, ExitType exitType, StringView nextLevel)
	{
		static_cast<void>(initiator);
		if (_nextLevelType != ExitType::None) {
			return;
		}
		_nextLevelType = exitType;
		_nextLevelName = nextLevel;
	}

	bool LevelHandler::CanChangeToLevel(ExitType exitType, StringView nextLevel)
	{
		static_cast<void>(exitType);
		static_cast<void>(nextLevel);
		return true;
	}

	void LevelHandler::SendPacket(const ActorBase* self, Haxel::Containers::ArrayView<const std::uint8_t> data)
	{
		static_cast<void>(self);
		static_cast<void>(data);
	}

	void LevelHandler::HandleBossActivated(ActorBase* boss, ActorBase* initiator)
	{
		static_cast<void>(boss);
		static_cast<void>(initiator);
	}

	void LevelHandler::HandleLevelChange(LevelInitialization&& levelInit)
	{
		_root->ChangeLevel(std::move(levelInit));
	}

	void LevelHandler::HandleGameOver(Player* player)
	{
		static_cast<void>(player);
	}

	void LevelHandler::HandlePlayerPositionChanged(Player* player)
	{
		static_cast<void>(player);
	}

	void LevelHandler::HandlePlayerPushed(Player* player)
	{
		// Nobody else needs to hear about it in a single-player level.
		static_cast<void>(player);
	}

	void LevelHandler::ActivateCheckpoint(Player* player, const Vorn::Vector2f& pos)
	{
		static_cast<void>(player);
		static_cast<void>(pos);
	}

	void LevelHandler::ReturnToCheckpoint(Player* player)
	{
		static_cast<void>(player);
	}

	void LevelHandler::HandleCreateParticleDebrisOnPerish(const ActorBase* self, Actors::ParticleDebrisEffect effect, const Vorn::Vector2f& speed)
	{
		static_cast<void>(self);
		static_cast<void>(effect);
		static_cast<void>(speed);
	}

	void LevelHandler::HandleCreateSpriteDebris(const ActorBase* self, AnimState state, std::int32_t count)
	{
		static_cast<void>(self);
		static_cast<void>(state);
		static_cast<void>(count);
	}

	void LevelHandler::ShowLevelText(StringView text)
	{
		if (_hud != nullptr && !text.empty()) {
			_hud->ShowLevelText(text);
		}
	}

	StringView LevelHandler::GetLevelText(std::uint32_t textId, std::int32_t index, std::uint32_t delimiter)
	{
		if (textId >= _levelTexts.size()) {
			return {};
		}
		const StringView text = _levelTexts[textId];
		if (index < 0 || text.empty()) {
			return text;
		}
		// The index-th piece between delimiters.
		std::size_t start = 0;
		for (std::int32_t piece = 0;; piece++) {
			std::size_t end = start;
			while (end < text.size() && std::uint8_t(text[end]) != delimiter) {
				end++;
			}
			if (piece == index) {
				return text.slice(start, end);
			}
			if (end >= text.size()) {
				return {};
			}
			start = end + 1;
		}
	}

	void LevelHandler::OverrideLevelText(std::uint32_t textId, StringView value)
	{
		if (textId < _levelTexts.size()) {
			_levelTexts[textId] = value;
		}
	}

	Vorn::Vector2f LevelHandler::GetCameraPos(Player* player)
	{
		return (player != nullptr ? player->_position : Vorn::Vector2f());
	}

	void LevelHandler::LimitCameraView(Player* player, const Vorn::Vector2f& playerPos, std::int32_t left, std::int32_t width)
	{
		static_cast<void>(player);
		static_cast<void>(playerPos);
		static_cast<void>(left);
		static_cast<void>(width);
	}

	void LevelHandler::OverrideCameraView(Player* player, float x, float y, bool topLeft)
	{
		static_cast<void>(player);
		static_cast<void>(x);
		static_cast<void>(y);
		static_cast<void>(topLeft);
	}

	void LevelHandler::ShakeCameraView(Player* player, float duration)
	{
		static_cast<void>(player);
		static_cast<void>(duration);
	}

	void LevelHandler::ShakeCameraViewNear(const Vorn::Vector2f& pos, float duration)
	{
		static_cast<void>(pos);
		static_cast<void>(duration);
	}

	bool LevelHandler::GetTrigger(std::uint8_t triggerId)
	{
		return _tileMap != nullptr && _tileMap->GetTrigger(triggerId);
	}

	void LevelHandler::SetTrigger(std::uint8_t triggerId, bool newState)
	{
		if (_tileMap != nullptr) {
			_tileMap->SetTrigger(triggerId, newState);
		}
	}

	void LevelHandler::SetWeather(WeatherType type, std::uint8_t intensity)
	{
		_weatherType = type;
		_weatherIntensity = intensity;
	}

	bool LevelHandler::HandleConsoleCommand(StringView line)
	{
		static_cast<void>(line);
		return false;
	}

	void LevelHandler::OnTextInput(const Vorn::TextInputEvent& event)
	{
		static_cast<void>(event);
	}

	void LevelHandler::OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount)
	{
		static_cast<void>(tx);
		static_cast<void>(ty);
		static_cast<void>(amount);
	}

	void LevelHandler::UpdatePendingLevelChange() {}

	void LevelHandler::PrepareNextLevel(LevelInitialization& levelInit)
	{
		static_cast<void>(levelInit);
	}

	bool LevelHandler::SupportsStateSnapshots()
	{
		return IsLocalSession();
	}

	void LevelHandler::PauseGame()
	{
		// Until the pause menu exists, the Menu action (Escape) leaves for the main menu.
		_root->GoToMainMenu(false);
	}

	void LevelHandler::ResumeGame() {}

	void LevelHandler::ShowConsole()
	{
		if (_console != nullptr) {
			_console->SetVisible(true);
		}
	}

	void LevelHandler::HideConsole()
	{
		if (_console != nullptr) {
			_console->SetVisible(false);
		}
	}

	void LevelHandler::CaptureCheckpointState()
	{
		// The level's state is not written yet: a return to the checkpoint restores the maps alone.
		_checkpointPending = false;
	}

	void LevelHandler::UpdateRichPresence() {}
}
