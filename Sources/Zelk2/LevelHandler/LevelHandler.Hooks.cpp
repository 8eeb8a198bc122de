// The operations whose bodies are still their least form: the frame loop, actors in the level,
// sounds and music, level changes and checkpoints, cameras, input and the resume state. Each
// moves to a concern file of its own when it is built.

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

	void LevelHandler::AddActor(std::shared_ptr<ActorBase> actor)
	{
		_actors.push_back(std::move(actor));
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> LevelHandler::PlaySfx(ActorBase* self, StringView identifier, Vorn::AudioBuffer* buffer,
		const Vorn::Vector3f& pos, bool sourceRelative, float gain, float pitch)
	{
		static_cast<void>(self);
		static_cast<void>(identifier);
		static_cast<void>(buffer);
		static_cast<void>(pos);
		static_cast<void>(sourceRelative);
		static_cast<void>(gain);
		static_cast<void>(pitch);
		return {};
	}

	void LevelHandler::StopSfx(ActorBase* self, StringView identifier, Vorn::AudioBufferPlayer* sound)
	{
		static_cast<void>(self);
		static_cast<void>(identifier);
		if (sound != nullptr) {
			sound->stop();
		}
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> LevelHandler::PlayCommonSfx(StringView identifier, const Vorn::Vector3f& pos, float gain, float pitch)
	{
		static_cast<void>(identifier);
		static_cast<void>(pos);
		static_cast<void>(gain);
		static_cast<void>(pitch);
		return {};
	}

	void LevelHandler::SnapCameraToPlayer(ActorBase* target, bool fast)
	{
		static_cast<void>(target);
		static_cast<void>(fast);
	}

	bool LevelHandler::IsPositionEmpty(ActorBase* self, const Vorn::AABBf& box, Tiles::TileCollisionParams& params, ActorBase** collider)
	{
		if (collider != nullptr) {
			*collider = nullptr;
		}
		if (self != nullptr && self->GetState(Actors::ActorState::TileCollisions) && _tileMap != nullptr) {
			return _tileMap->IsBoxFree(box, params);
		}
		return true;
	}

	void LevelHandler::ForEachActorInBox(ActorBase* self, const Vorn::AABBf& box, ActorCallback&& callback)
	{
		// Without the broad phase yet: every actor is looked at.
		for (std::size_t i = 0; i < _actors.size(); i++) {
			ActorBase* actor = _actors[i].get();
			if (actor == self || !actor->GetState(Actors::ActorState::ActorCollisions) || actor->GetState(Actors::ActorState::Destroyed)) {
				continue;
			}
			if (actor->_frameBounds.Overlaps(box) && !callback(actor)) {
				return;
			}
		}
	}

	void LevelHandler::ForEachActorInRadius(float x, float y, float radius, ActorCallback&& callback)
	{
		for (std::size_t i = 0; i < _actors.size(); i++) {
			ActorBase* actor = _actors[i].get();
			if (!actor->GetState(Actors::ActorState::ActorCollisions) || actor->GetState(Actors::ActorState::Destroyed)) {
				continue;
			}
			const Vorn::AABBf& bounds = actor->_frameBounds;
			const float nearestX = std::fmax(bounds.L, std::fmin(x, bounds.R));
			const float nearestY = std::fmax(bounds.T, std::fmin(y, bounds.B));
			const float dx = nearestX - x;
			const float dy = nearestY - y;
			if (dx * dx + dy * dy < radius * radius && !callback(actor)) {
				return;
			}
		}
	}

	void LevelHandler::ForEachPlayerInBox(const Vorn::AABBf& box, ActorCallback&& callback)
	{
		for (std::size_t i = 0; i < _players.size(); i++) {
			Player* player = _players[i];
			if (player->_hitbox.Overlaps(box) && !callback(player)) {
				return;
			}
		}
	}

	void LevelHandler::BroadcastTriggeredEvent(ActorBase* initiator, EventType eventType, const std::uint8_t* eventParams)
	{
		static_cast<void>(initiator);
		for (std::size_t i = 0; i < _actors.size(); i++) {
			_actors[i]->OnTriggeredEvent(eventType, eventParams);
		}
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

	bool LevelHandler::HandlePlayerDied(Player* player, ActorBase* collider)
	{
		static_cast<void>(player);
		static_cast<void>(collider);
		return true;
	}

	void LevelHandler::HandlePlayerWarped(Player* player, const Vorn::Vector2f& prevPos, WarpFlags flags)
	{
		static_cast<void>(player);
		static_cast<void>(prevPos);
		static_cast<void>(flags);
	}

	void LevelHandler::HandlePlayerPositionChanged(Player* player)
	{
		static_cast<void>(player);
	}

	void LevelHandler::HandlePlayerCoins(Player* player, std::int32_t prevCount, std::int32_t newCount)
	{
		static_cast<void>(player);
		static_cast<void>(prevCount);
		if (_hud != nullptr) {
			_hud->ShowCoins(newCount);
		}
	}

	void LevelHandler::HandlePlayerGems(Player* player, std::uint8_t gemType, std::int32_t prevCount, std::int32_t newCount)
	{
		static_cast<void>(player);
		static_cast<void>(prevCount);
		if (_hud != nullptr) {
			_hud->ShowGems(gemType, newCount);
		}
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

	void LevelHandler::ActivateSugarRush(Player* player)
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

	bool LevelHandler::BeginPlayMusic(StringView path, bool setDefault, bool forceReload)
	{
		if (!forceReload && path == _musicCurrentPath && _music != nullptr) {
			return false;
		}
		if (setDefault) {
			_musicDefaultPath = path;
		}
		return StartMusic(path);
	}

	bool LevelHandler::IsActionPressed(Player* player, PlayerAction action, bool includeGamepads)
	{
		bool isGamepad;
		return IsActionPressedEx(player, action, includeGamepads, isGamepad);
	}

	bool LevelHandler::IsActionPressedEx(Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad)
	{
		static_cast<void>(player);
		static_cast<void>(action);
		static_cast<void>(includeGamepads);
		isGamepad = false;
		return false;
	}

	bool LevelHandler::IsActionHit(Player* player, PlayerAction action, bool includeGamepads)
	{
		bool isGamepad;
		return IsActionHitEx(player, action, includeGamepads, isGamepad);
	}

	bool LevelHandler::IsActionHitEx(Player* player, PlayerAction action, bool includeGamepads, bool& isGamepad)
	{
		static_cast<void>(player);
		static_cast<void>(action);
		static_cast<void>(includeGamepads);
		isGamepad = false;
		return false;
	}

	float LevelHandler::GetHorizontalAxis(Player* player)
	{
		static_cast<void>(player);
		return 0.0f;
	}

	float LevelHandler::GetVerticalAxis(Player* player)
	{
		static_cast<void>(player);
		return 0.0f;
	}

	void LevelHandler::PlayerExecuteRumble(Player* player, StringView effectName)
	{
		static_cast<void>(player);
		static_cast<void>(effectName);
	}

	void LevelHandler::OnBeginFrame() {}

	void LevelHandler::OnEndFrame() {}

	void LevelHandler::OnInitializeViewport(std::int32_t width, std::int32_t height)
	{
		_viewSize = Vorn::Vector2i(width, height);
	}

	bool LevelHandler::HandleConsoleCommand(StringView line)
	{
		static_cast<void>(line);
		return false;
	}

	void LevelHandler::OnKeyPressed(const Vorn::KeyboardEvent& event)
	{
		// Until the pause menu exists, Escape leaves for the main menu.
		if (event.sym == Vorn::KeySym::ESCAPE) {
			_root->GoToMainMenu(false);
		}
	}

	void LevelHandler::OnKeyReleased(const Vorn::KeyboardEvent& event)
	{
		static_cast<void>(event);
	}

	void LevelHandler::OnTextInput(const Vorn::TextInputEvent& event)
	{
		static_cast<void>(event);
	}

	void LevelHandler::OnTouchEvent(const Vorn::TouchEvent& event)
	{
		static_cast<void>(event);
	}

	void LevelHandler::OnTileDestructed(std::int32_t tx, std::int32_t ty, std::int32_t amount)
	{
		static_cast<void>(tx);
		static_cast<void>(ty);
		static_cast<void>(amount);
	}

	void LevelHandler::OnTileFrozen(std::int32_t x, std::int32_t y)
	{
		static_cast<void>(x);
		static_cast<void>(y);
	}

	Rendering::PlayerViewport* LevelHandler::FindViewportForCamera(Vorn::Camera* camera)
	{
		static_cast<void>(camera);
		return nullptr;
	}

	void LevelHandler::OnTileMapChanged() {}

	Vorn::Vector2i LevelHandler::GetRenderSize(std::int32_t width, std::int32_t height)
	{
		return Vorn::Vector2i(width, height);
	}

	void LevelHandler::HandleActorDestroyed(ActorBase* actor)
	{
		static_cast<void>(actor);
	}

	void LevelHandler::UpdateActiveRegion(float timeMult)
	{
		static_cast<void>(timeMult);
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

	void LevelHandler::PauseGame() {}

	void LevelHandler::ResumeGame() {}

	void LevelHandler::ShowConsole() {}

	void LevelHandler::HideConsole() {}

	void LevelHandler::AssignViewport(Player* player)
	{
		std::unique_ptr<Rendering::PlayerViewport>& viewport = _viewports.emplace_back(std::make_unique<Rendering::PlayerViewport>(this, player));
		viewport->_ambientLight = viewport->_ambientLightTarget = _ambientColor.W;
	}

	void LevelHandler::InitializeRumbleEffects() {}

	void LevelHandler::UpdateRichPresence() {}
}
