/*
 * Keeps one positioned, looping sound alive for as long as its actor exists. Activation picks the
 * sound and gain from the event parameters and stores the player; each update moves it along and
 * restarts it if it stopped, and the destructor ends it.
 */
#include "Zelk2/Actors/Environment/AmbientSound.h"

#include "Vorn/Audio/AudioBufferPlayer.h"

#include <iterator>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		/** The sound stands a little in front of the scene, as the level's placed sounds do. */
		constexpr float SoundDepth = 100.0f;
	}

	AmbientSound::AmbientSound() : _soundType(0), _gain(0.0f), _restartTimer(0.0f) {}

	AmbientSound::~AmbientSound()
	{
		if (_sound != nullptr) {
			_sound->stop();
			_sound = nullptr;
		}
	}

	Haxel::Containers::StringView AmbientSound::SoundOf(std::uint8_t kind) noexcept
	{
		return (kind < std::size(Content::Sounds) ? Content::Sounds[kind] : Haxel::Containers::StringView());
	}

	bool AmbientSound::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		SetState(ActorState::Gravity | ActorState::BlockedBySolids | ActorState::ActorCollisions | ActorState::TileCollisions | ActorState::Freezable,
			false);
		SetState(ActorState::NoTreeProxy, true);
		_soundType = p[0];
		// A byte of 128 gives about 0.2, half of the full gain.
		_gain = float(p[1]) / 255.0f * FullGain;
		RequestMetadata(Content::MetadataPaths[0]);
		const Haxel::Containers::StringView sound = SoundOf(_soundType);
		if (!sound.empty()) {
			_sound = PlaySfxAtPositionEx(sound, SfxLoop, _gain, 1.0f);
		}
		return true;
	}

	void AmbientSound::OnUpdate(float timeMult)
	{
		ActorBase::OnUpdate(timeMult);
		if (_sound == nullptr) {
			return;
		}
		_sound->setPosition(Vorn::Vector3f(_position.X, _position.Y, SoundDepth));
		if (_sound->state() == Vorn::IAudioPlayer::PlayerState::Stopped) {
			// The wait runs only while the sound is stopped. It begins at 0, so the first stop is
			// answered at once; if playing fails again, the next try comes 60 frames later.
			if (_restartTimer > 0.0f) {
				_restartTimer -= timeMult;
			}
			if (_restartTimer <= 0.0f) {
				_sound->play();
				_restartTimer = RestartFrames;
			}
		}
	}
}
