/*
 * Runs a propeller through three modes that share `_phaseOrLifeTime`: a sine phase while hovering,
 * a countdown in frames once left behind. OnActivated picks hovering or carried, LeaveBehind
 * starts the countdown and the looping sound, and a player's touch hands over the object itself
 * through `shared_from_this`. OnUpdate moves the copter by its mode and then fades the sound,
 * whatever the mode. The sound is stopped when its gain runs out, on detaching and on destruction.
 */
#include "Zelk2/Actors/Environment/Copter.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/Actors/Player/Player.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Tiles/TileCollisionParams.h"

#include <algorithm>
#include <cmath>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr float HoverRate = 0.05f;
		constexpr float HoverHeight = 4.0f;
		/** The depth of the spinning sound's position. */
		constexpr float SoundDepth = 0.8f;
	}

	Copter::Copter() : _phaseOrLifeTime(0.0f), _mode(Mode::Hovering), _soundFadeRate(0.0f) {}

	Copter::~Copter()
	{
		StopSound();
	}

	bool Copter::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Gravity | ActorState::Freezable, false);
		_mode = (details.EventParams != nullptr && details.EventParams[0] != 0 ? Mode::Carried : Mode::Hovering);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::Spinning);
		_origin = _position;
		return true;
	}

	// Clearing the pointer makes a second call do nothing, so the fade, OnDetached and the
	// destructor can each call this without knowing of the others.
	void Copter::StopSound()
	{
		if (_sound != nullptr) {
			_sound->stop();
			_sound = nullptr;
		}
	}

	void Copter::LeaveBehind(std::int32_t seconds)
	{
		_mode = Mode::LeftBehind;
		// Seconds become frames at 60 to the second: 5 gives 300. At 0.004 a frame, an alpha of 1
		// is used up after 250 frames.
		_phaseOrLifeTime = float(seconds) * 60.0f;
		StopSound();
		_sound = PlaySfxAtPositionEx(Content::Spin, SfxLoop, SpinGain, SpinPitch);
		if (_sound != nullptr) {
			_sound->setLooping(true);
		}
		// Fading from whatever gain it started with, it falls silent with the copter.
		_soundFadeRate = SpinFade * (_sound != nullptr ? _sound->gain() : SpinGain);
		SetState(ActorState::Gravity, true);
	}

	void Copter::OnUpdate(float timeMult)
	{
		switch (_mode) {
			case Mode::Hovering: {
				_phaseOrLifeTime += HoverRate * timeMult;
				Tiles::TileCollisionParams params;
				params.Downwards = (_velocity.Y >= 0.0f);
				// The target is worked out from `_origin`, not from the current place, so a
				// blocked move leaves no lasting drift. At 0.05 a frame, one swing of 4 pixels up
				// and down takes about 126 frames.
				TryMoveTo(Vorn::Vector2f(_origin.X, _origin.Y + HoverHeight * std::sin(_phaseOrLifeTime)), 0, params);
				OnUpdateHitbox();
				break;
			}
			case Mode::LeftBehind: {
				ActorBase::OnUpdate(timeMult);
				// Half of gravity upwards after each step: it sinks slowly.
				_velocity.Y = -0.5f * (_level != nullptr ? _level->GetGravity() : 0.0f);
				_renderer.SetAlpha(std::clamp(_renderer.GetColor().A - AlphaFade * timeMult, 0.0f, 1.0f));
				_phaseOrLifeTime -= timeMult;
				if (_phaseOrLifeTime <= 0.0f) {
					Perish();
				}
				break;
			}
			case Mode::Carried:
				// Its lizard moves it.
				break;
		}

		if (_sound != nullptr) {
			// The loss per frame is fixed when the sound starts: a gain of 0.8 loses 0.004 a frame
			// and reaches 0 after about 200 frames.
			const float gain = _sound->gain() - timeMult * _soundFadeRate;
			if (gain <= 0.0f) {
				StopSound();
			} else {
				_sound->setGain(gain);
				_sound->setPosition(Vorn::Vector3f(_position.X, _position.Y, SoundDepth));
			}
		}
	}

	bool Copter::OnHandleCollision(ActorBase* other)
	{
		if (other == nullptr) {
			return false;
		}
		if (_mode != Mode::Carried) {
			Player* player = other->As<Player>();
			// SetModifier stands last, so it is tried only on a player without a modifier. If it
			// returns false the copter keeps its mode and the freeze check below still runs.
			if (player != nullptr && player->_activeModifier == Player::Modifier::None &&
				player->SetModifier(Player::Modifier::LizardCopter, shared_from_this())) {
				// The player wears it now; it has already left the level.
				_mode = Mode::Carried;
				// A copter taken while left behind has already lost some alpha.
				_renderer.SetAlpha(1.0f);
				PlaySfxAtPosition(Content::Taken, 1.0f);
				return true;
			}
		}
		if (GetState(ActorState::Freezable)) {
			HandleFreezeCollision(other);
		}
		return false;
	}

	void Copter::OnDetached(ActorBase* owner)
	{
		static_cast<void>(owner);
		_hitPoints = 0;
		StopSound();
		ActorBase::OnPerish(nullptr);
	}

	void Copter::OnSerialize(Haxel::IO::Stream& dest)
	{
		ActorBase::OnSerialize(dest);
		dest.WriteValue<std::uint8_t>(std::uint8_t(_mode));
		dest.WriteValue<float>(_phaseOrLifeTime);
	}

	void Copter::OnDeserialize(Haxel::IO::Stream& src)
	{
		ActorBase::OnDeserialize(src);
		// Both values are read before either is tested, and each is applied on its own: mode 7
		// with value 30 keeps the old mode but takes the 30.
		const std::uint8_t mode = src.ReadValue<std::uint8_t>();
		const float value = src.ReadValue<float>();
		bool applied = true;
		if (mode <= std::uint8_t(Mode::Carried)) {
			_mode = Mode(mode);
		} else {
			applied = false;
		}
		if (std::isfinite(value)) {
			_phaseOrLifeTime = value;
		} else {
			applied = false;
		}
		if (!applied) {
			LOGW("The state of a copter holds an unknown mode or a value that is not a number; they were left as they were");
		}
	}
}
