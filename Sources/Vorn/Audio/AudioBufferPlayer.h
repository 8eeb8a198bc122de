#pragma once

#include "Vorn/Audio/IAudioPlayer.h"
#include "Vorn/Base/TypeId.h"

namespace Vorn
{
	class AudioBuffer;

	/** Plays an AudioBuffer (not owned) on a source of the device; reused by calling play() again. */
	class AudioBufferPlayer : public IAudioPlayer
	{
		friend class AudioBuffer;

	public:
		VORN_TYPE_ID(CastTo, 0x2C94D07E5B1A8F36ull, IAudioPlayer)

		/** `buffer` may be null (a player that never plays); it must outlive the player or stop it by being destroyed. */
		explicit AudioBufferPlayer(AudioBuffer* buffer);
		~AudioBufferPlayer() override;

		std::uint32_t bufferId() const override;
		std::int32_t bytesPerSample() const override;
		std::int32_t numChannels() const override;
		std::int32_t frequency() const override;
		std::int32_t numSamples() const override;
		float duration() const override;
		std::int64_t bufferSize() const override;

		/** Starts from a stop (no buffer, gain 0 or no free source: nothing happens) or resumes a pause. */
		void play() override;
		void stop() override;
		void setLooping(bool value) override;
		/** Notices a sound that finished by itself and gives the source back. */
		void updateState() override;

		/** The buffer played; null after it was destroyed. */
		AudioBuffer* audioBuffer() const noexcept { return _audioBuffer; }

	private:
		AudioBuffer* _audioBuffer;
	};
}
