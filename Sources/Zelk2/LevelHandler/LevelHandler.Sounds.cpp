// The level's sounds, music and gamepad rumble: every sound an actor, the tile map or the level
// plays goes through here, so that the level keeps each until it ends, muffles what sounds under
// water and places sounds for split screen; the music with its sugar-rush interlude; and the rumble
// effects by name. The per-frame upkeep (finished sounds, music restarts, rumble playing, the
// listener) is the frame loop's (LevelHandler.FrameLoop.cpp).

#include "Zelk2/LevelHandler/LevelHandler.h"
#include "Zelk2/LevelHandler/CommonContent.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioStreamPlayer.h"
#include "Vorn/Base/Random.h"
#include "Vorn/Input/IInputManager.h"
#include "Vorn/Input/JoyMapping.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/PreferencesCache/PreferencesCache.h"
#include "Zelk2/Resources/Metadata.h"
#include "Zelk2/LevelHandler/SplitscreenAudioPlayer.h"
#include "Zelk2/UI/ControlScheme.h"

#include <algorithm>

using Haxel::Containers::StringView;
using Zelk2::Actors::ActorBase;
using Zelk2::Actors::Player;

namespace Zelk2
{
	namespace
	{
		/** Under water a sound loses its high frequencies and drops in pitch. */
		constexpr float UnderwaterLowPass = 0.05f;
		constexpr float UnderwaterPitch = 0.7f;
		/** Bit 1 of the play flags: the sound loops. */
		constexpr std::uint32_t LoopingFlag = 0x02;
		/** Bit 31 of a binding: a gamepad target. */
		constexpr std::uint32_t GamepadBindingBit = 0x80000000u;
		/** The common sound played during a sugar rush instead of the music. */

		/** One built-in rumble effect: its name and its keyframes (time; low, high, left trigger, right trigger). */
		struct BuiltInRumble
		{
			StringView Name;
			std::initializer_list<LevelHandler::RumbleKeyframe> Keyframes;
		};

		// In the order they are registered.
		const BuiltInRumble BuiltInRumbles[] = {
			{"BreakTile", {{10.0f, 1.0f, 0.0f, 0.0f, 0.0f}}},
			{"Hurt", {{4.0f, 0.15f, 0.0f, 0.0f, 0.0f}, {8.0f, 0.45f, 0.0f, 0.0f, 0.0f}, {12.0f, 0.15f, 0.0f, 0.0f, 0.0f}}},
			{"Die", {{4.0f, 0.9f, 0.3f, 0.0f, 0.0f}, {8.0f, 0.3f, 0.9f, 0.0f, 0.0f}, {12.0f, 0.0f, 0.9f, 0.0f, 0.0f}}},
			{"Land", {{4.0f, 0.0f, 0.525f, 0.0f, 0.0f}}},
			{"Spring", {{10.0f, 0.0f, 0.8f, 0.0f, 0.0f}}},
			{"Fire", {{4.0f, 0.0f, 0.0f, 0.0f, 0.3f}}},
			{"FireWeak", {{16.0f, 0.0f, 0.0f, 0.0f, 0.04f}}},
			{"Warp", {{2.0f, 0.0f, 0.0f, 0.02f, 0.01f}, {6.0f, 0.3f, 0.0f, 0.04f, 0.02f}, {10.0f, 0.2f, 0.0f, 0.08f, 0.02f},
				{13.0f, 0.1f, 0.0f, 0.04f, 0.04f}, {16.0f, 0.0f, 0.0f, 0.02f, 0.08f}, {20.0f, 0.0f, 0.0f, 0.0f, 0.04f}, {22.0f, 0.0f, 0.0f, 0.0f, 0.02f}}},
			{"Shake", {{20.0f, 1.0f, 1.0f, 0.0f, 0.0f}, {20.0f, 0.6f, 0.6f, 0.0f, 0.0f}, {30.0f, 0.2f, 0.2f, 0.0f, 0.0f}, {40.0f, 0.2f, 0.0f, 0.0f, 0.0f}}},
		};

		/** A buffer of `sound`, loaded on first use; one of several chosen at random. Null when it has none. */
		Vorn::AudioBuffer* chooseBuffer(Resources::SoundEntry& sound)
		{
			if (sound.Buffers.empty() && !ContentResolver::Get().RequestSound(sound)) {
				return nullptr;
			}
			const std::uint32_t count = std::uint32_t(sound.Buffers.size());
			if (count == 0) {
				return nullptr;
			}
			const std::uint32_t index = (count > 1 ? Vorn::Random().Next(0, count) : 0);
			return (sound.Buffers[index] != nullptr ? sound.Buffers[index]->Buffer.get() : nullptr);
		}
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> LevelHandler::PlaySfx(ActorBase* self, StringView identifier, Vorn::AudioBuffer* buffer,
		const Vorn::Vector3f& pos, bool sourceRelative, std::uint32_t flags, float gain, float pitch)
	{
		static_cast<void>(self);
		static_cast<void>(identifier);
		if (buffer == nullptr) {
			return {};
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> player = CreateLevelSound(buffer);
		player->setSourceRelative(sourceRelative);
		player->setLooping((flags & LoopingFlag) != 0);
		StartLevelSound(*player, pos, gain, pitch);
		return player;
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> LevelHandler::PlayCommonSfx(StringView identifier, const Vorn::Vector3f& pos, float gain, float pitch)
	{
		if (_commonResources == nullptr) {
			return {};
		}
		auto found = _commonResources->Sounds.find(identifier);
		if (found == _commonResources->Sounds.end()) {
			return {};
		}
		Vorn::AudioBuffer* buffer = chooseBuffer(found->second);
		if (buffer == nullptr) {
			return {};
		}
		std::shared_ptr<Vorn::AudioBufferPlayer> player = CreateLevelSound(buffer);
		StartLevelSound(*player, pos, gain, pitch);
		return player;
	}

	std::shared_ptr<Vorn::AudioBufferPlayer> LevelHandler::CreateLevelSound(Vorn::AudioBuffer* buffer)
	{
		std::shared_ptr<Vorn::AudioBufferPlayer> player;
		if (_viewports.size() >= 2) {
			player = std::make_shared<SplitscreenAudioPlayer>(GetViewports(), buffer);
		} else {
			player = std::make_shared<Vorn::AudioBufferPlayer>(buffer);
		}
		_playingSounds.push_back(player);
		return player;
	}

	void LevelHandler::StartLevelSound(Vorn::AudioBufferPlayer& player, const Vorn::Vector3f& pos, float gain, float pitch)
	{
		player.setPosition(Vorn::Vector3f(pos.X, pos.Y, SoundDepth));
		player.setGain(gain * PreferencesCache::MasterVolume * PreferencesCache::SfxVolume);
		if (pos.Y >= _waterLevel) {
			player.setLowPass(UnderwaterLowPass);
			player.setPitch(pitch * UnderwaterPitch);
		} else {
			player.setPitch(pitch);
		}
		player.play();
	}

	void LevelHandler::StopSfx(ActorBase* self, StringView identifier, Vorn::AudioBufferPlayer* sound)
	{
		static_cast<void>(self);
		static_cast<void>(identifier);
		if (sound != nullptr) {
			sound->stop();
		}
	}

	void LevelHandler::UpdateSoundViewports()
	{
		for (const std::shared_ptr<Vorn::IAudioPlayer>& sound : _playingSounds) {
			if (auto* splitscreen = static_cast<SplitscreenAudioPlayer*>(sound->CastTo(SplitscreenAudioPlayer::TypeId))) {
				splitscreen->SetViewports(GetViewports());
			}
		}
	}

	void LevelHandler::StopLevelMusic()
	{
		if (_sugarRushMusic != nullptr) {
			_sugarRushMusic->stop();
			_sugarRushMusic = nullptr;
		}
		if (_music != nullptr) {
			_music->stop();
			_music = nullptr;
		}
	}

	bool LevelHandler::BeginPlayMusic(StringView path, bool setDefault, bool forceReload)
	{
		if (_sugarRushMusic != nullptr) {
			_sugarRushMusic->stop();
		}
		if (!forceReload && path == _musicCurrentPath) {
			if (_music != nullptr) {
				_music->play();
			}
			if (setDefault) {
				_musicDefaultPath = path;
			}
			return false;
		}

		if (_music != nullptr) {
			_music->stop();
		}
		bool started = false;
		if (!path.empty()) {
			// A music file that cannot be opened leaves the level silent; the path is remembered all the same, so it is not tried again.
			_music = ContentResolver::Get().GetMusic(path);
			if (_music != nullptr) {
				_music->setLooping(true);
				_music->setGain(PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
				_music->setSourceRelative(true);
				_music->play();
				_musicState = 2;
				started = true;
			}
		} else {
			_music.reset();
			_musicState = 0;
		}
		_musicCurrentPath = path;
		if (setDefault) {
			_musicDefaultPath = path;
		}
		return started;
	}

	void LevelHandler::ActivateSugarRush(Player* player)
	{
		static_cast<void>(player);
		if (_sugarRushMusic == nullptr) {
			StartSugarRushMusic();
		}
	}

	void LevelHandler::StartSugarRushMusic()
	{
		if (_commonResources == nullptr) {
			return;
		}
		auto found = _commonResources->Sounds.find(CommonContent::SugarRush);
		if (found == _commonResources->Sounds.end()) {
			return;
		}
		Vorn::AudioBuffer* buffer = chooseBuffer(found->second);
		if (buffer == nullptr) {
			return;
		}
		// A plain player in split screen too: the sugar rush replaces the music for everyone.
		_sugarRushMusic = std::make_shared<Vorn::AudioBufferPlayer>(buffer);
		_playingSounds.push_back(_sugarRushMusic);
		_sugarRushMusic->setPosition(Vorn::Vector3f(0.0f, 0.0f, SoundDepth));
		_sugarRushMusic->setGain(PreferencesCache::MasterVolume * PreferencesCache::MusicVolume);
		_sugarRushMusic->setSourceRelative(true);
		_sugarRushMusic->play();
		if (_music != nullptr && _music->isPlaying()) {
			_music->pause();
		}
	}

	LevelHandler::RumbleDescription* LevelHandler::CreateRumbleEffect(StringView name)
	{
		if (_rumbleEffects.contains(name)) {
			return nullptr;
		}
		auto description = std::make_shared<RumbleDescription>();
		RumbleDescription* result = description.get();
		_rumbleEffects.emplace(Haxel::Containers::String(name), std::move(description));
		return result;
	}

	const LevelHandler::RumbleDescription* LevelHandler::FindRumbleEffect(StringView name) const
	{
		auto found = _rumbleEffects.find(name);
		return (found != _rumbleEffects.end() ? found->second.get() : nullptr);
	}

	void LevelHandler::InitializeRumbleEffects()
	{
		for (const BuiltInRumble& effect : BuiltInRumbles) {
			if (RumbleDescription* description = CreateRumbleEffect(effect.Name)) {
				description->Keyframes.append(effect.Keyframes.begin(), effect.Keyframes.end());
			}
		}
	}

	void LevelHandler::PlayerExecuteRumble(Player* player, StringView effectName)
	{
		auto found = _rumbleEffects.find(effectName);
		if (found == _rumbleEffects.end() || player == nullptr) {
			return;
		}
		// The first gamepad binding of the movement and action bindings tells which pad the player holds.
		const std::int32_t playerIndex = player->_playerIndex;
		if (playerIndex < 0 || playerIndex >= UI::ControlScheme::MaxSupportedPlayers) {
			return;
		}
		std::int32_t gamepadNumber = -1;
		for (std::int32_t action = 0; action <= std::int32_t(PlayerAction::Console) && gamepadNumber < 0; action++) {
			for (const UI::MappingTarget& target : UI::ControlScheme::GetMappings(playerIndex, PlayerAction(action))) {
				if ((target.Data & GamepadBindingBit) != 0) {
					gamepadNumber = std::int32_t((target.Data >> 16) & 0x0FFFu);
					break;
				}
			}
		}
		if (gamepadNumber < 0 || PreferencesCache::GamepadRumble == 0) {
			return;
		}
		// The binding counts the connected mapped pads, as the input does, so that the pad that plays is the one that rumbles.
		Vorn::IInputManager* input = GetInputManager();
		const std::int32_t slot = (input != nullptr ? UI::ControlScheme::FindGamepadSlot(*input, gamepadNumber) : -1);
		if (slot < 0) {
			return;
		}
		for (const ActiveRumble& running : _activeRumbles) {
			if (running.GamepadSlot == slot) {
				return;
			}
		}
		ActiveRumble& rumble = _activeRumbles.emplace_back();
		rumble.Description = found->second;
		rumble.GamepadSlot = slot;
		rumble.Elapsed = 0.0f;
	}
}
