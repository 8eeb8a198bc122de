#pragma once

// The buzz a flying enemy makes while it dives or dashes: one sound of the enemy's metadata, kept
// while it lasts, paused while the enemy is frozen and resumed when it thaws. The level answers an
// empty sound where nothing can play (headless, no sample): every operation then does nothing.

#include "Shared/Containers/StringView.h"

#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Actors
{
	class ActorBase;
}

namespace Zelk2::Actors::Enemies
{
	/** Held by its enemy; stops the sound when it is destroyed. Main thread. */
	class EnemyBuzz
	{
	public:
		EnemyBuzz();
		~EnemyBuzz();

		EnemyBuzz(const EnemyBuzz&) = delete;
		EnemyBuzz& operator=(const EnemyBuzz&) = delete;

		/** Stops any buzz and starts `identifier` of `owner`'s metadata at its position, looping when asked. */
		void Start(ActorBase& owner, Haxel::Containers::StringView identifier, float gain, float pitch, bool looping);
		/** Pauses a buzz that plays. */
		void Pause();
		/** Plays the buzz, or resumes it after a pause. */
		void Play();
		/** Stops the buzz and lets it go. */
		void Stop();
		/** Whether a buzz is held. */
		bool IsHeld() const noexcept
		{
			return _sound != nullptr;
		}
		const std::shared_ptr<Vorn::AudioBufferPlayer>& GetSound() const noexcept
		{
			return _sound;
		}

	private:
		std::shared_ptr<Vorn::AudioBufferPlayer> _sound;
	};
}
