#pragma once

#include "Vorn/Audio/AudioStream.h"
#include "Vorn/Audio/IAudioPlayer.h"
#include "Vorn/Base/TypeId.h"

namespace Vorn
{
	/** Owns and plays an AudioStream (music) on a source of the device. */
	class AudioStreamPlayer : public IAudioPlayer
	{
	public:
		VORN_TYPE_ID(CastTo, 0x9E07F3B4A1C52D68ull, IAudioPlayer)

		/** Opens the file; one that cannot be loaded gives a player that never plays. */
		explicit AudioStreamPlayer(Haxel::Containers::StringView path);
		~AudioStreamPlayer() override;

		/** The buffer queued last; 0 after a stop. */
		std::uint32_t bufferId() const override;
		std::int32_t bytesPerSample() const override;
		std::int32_t numChannels() const override;
		std::int32_t frequency() const override;
		std::int32_t numSamples() const override;
		float duration() const override;
		std::int64_t bufferSize() const override;

		/**
			From a stop: takes a source and queues the first blocks (decoded here). With gain 0 the player
			holds its source without data until the gain rises. Without a reader, or when the file holds
			nothing, it stays Stopped. From a pause: resumes.
		*/
		void play() override;
		void stop() override;
		/** Changes looping for the blocks still to decode (a decode under way finishes first). */
		void setLooping(bool value) override;
		/** Keeps the stream's buffers filled; stops the player when the stream has ended. */
		void updateState() override;

		const AudioStream& stream() const noexcept { return _audioStream; }

	private:
		AudioStream _audioStream;
	};
}
