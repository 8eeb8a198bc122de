/*
 * Wraps one shared sound handle so that its enemy can start, pause, resume and stop it without
 * checking whether a sound exists.
 */
#include "Zelk2/Actors/Enemies/EnemyBuzz.h"

#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Enemies
{
	EnemyBuzz::EnemyBuzz() = default;

	EnemyBuzz::~EnemyBuzz()
	{
		Stop();
	}

	void EnemyBuzz::Start(ActorBase& owner, Haxel::Containers::StringView identifier, float gain, float pitch, bool looping)
	{
		// The old sound must be stopped first, because overwriting the handle would leave no way
		// to stop it.
		Stop();
		_sound = owner.PlaySfxAtPositionEx(identifier, 0, gain, pitch);
		if (_sound != nullptr && looping) {
			_sound->setLooping(true);
		}
	}

	void EnemyBuzz::Pause()
	{
		if (_sound != nullptr && _sound->isPlaying()) {
			_sound->pause();
		}
	}

	void EnemyBuzz::Play()
	{
		if (_sound != nullptr) {
			_sound->play();
		}
	}

	void EnemyBuzz::Stop()
	{
		if (_sound != nullptr) {
			_sound->stop();
			_sound = nullptr;
		}
	}
}
