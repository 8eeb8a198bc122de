#pragma once

// The ambient sound (event type 34): an invisible source that keeps a looping background sound (wind,
// fire, machinery) playing at its place, starting it again when the audio device stopped it.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
}

namespace Zelk2::Actors::Environment
{
	/** Made by the spawner with the sound in parameter byte 0 and its loudness (of 255) in byte 1. Main thread. */
	class AmbientSound : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::AmbientSound, ActorBase)

		/** What the source plays, named once: the sound of each kind; any other kind is silent. */
		struct Content
		{
			static constexpr Haxel::Containers::StringView MetadataPaths[] = {"Common/AmbientSound"};
			/** By kind: the sound of kind 0, 1 and 2. */
			static constexpr Haxel::Containers::StringView Sounds[] = {"AmbientWind", "AmbientFire", "AmbientScienceNoise"};
			static constexpr ContentTable Table{.Owner = "AmbientSound", .MetadataPaths = MetadataPaths, .Sounds = Sounds};
		};
		/** The loudness of parameter byte 1 at 255. */
		static constexpr float FullGain = 0.4f;
		/** Frames a sound the device stopped waits before it is started again, after the first time. */
		static constexpr float RestartFrames = 60.0f;

		AmbientSound();
		/** Stops the sound and lets it go. */
		~AmbientSound() override;

		/** The sound of `kind`; empty for a silent kind. */
		static Haxel::Containers::StringView SoundOf(std::uint8_t kind) noexcept;

		/** Out of every collision and the broad phase; the sound starts looping. */
		bool OnActivated(const ActorActivationDetails& details) override;
		/** The sound follows the source and starts again when it stopped. */
		void OnUpdate(float timeMult) override;

		std::shared_ptr<Vorn::AudioBufferPlayer> _sound;
		std::uint8_t _soundType;
		float _gain;
		/** Frames until a stopped sound is started again. */
		float _restartTimer;
	};
}
