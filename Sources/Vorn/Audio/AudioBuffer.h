#pragma once

#include "Vorn/Base/Object.h"

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class AudioBufferPlayer;
	class IAudioLoader;

	/**
		A whole sound (a sound effect) decoded at load time into one device buffer. A buffer that
		failed to load stays usable and has no samples. Destroying it stops every player that uses it
		and leaves those players without a buffer. Main thread only.
	*/
	class AudioBuffer : public Object
	{
		friend class AudioBufferPlayer;

	public:
		/** Creates the device buffer and decodes the file into it; `filename` chooses the format by its extension. */
		AudioBuffer(std::unique_ptr<Haxel::IO::Stream> stream, Haxel::Containers::StringView filename);
		~AudioBuffer() override;

		/** Decodes everything the loader's reader gives and uploads it. */
		[[nodiscard]] bool load(IAudioLoader& loader);
		/** Uploads interleaved samples in the buffer's current format (set by load()). */
		[[nodiscard]] bool loadFromSamples(const unsigned char* samples, std::int32_t bytes);

		/** The device buffer name; 0 when none could be made. */
		std::uint32_t bufferId() const noexcept { return _bufferId; }
		std::int32_t bytesPerSample() const noexcept { return _bytesPerSample; }
		std::int32_t numChannels() const noexcept { return _numChannels; }
		std::int32_t frequency() const noexcept { return _frequency; }
		/** Samples per channel. */
		std::int32_t numSamples() const noexcept { return _numSamples; }
		/** Seconds. */
		float duration() const noexcept { return _duration; }
		std::int64_t bufferSize() const noexcept { return std::int64_t(_numSamples) * _numChannels * _bytesPerSample; }

	private:
		void attachPlayer(AudioBufferPlayer* player);
		void detachPlayer(AudioBufferPlayer* player);

		std::uint32_t _bufferId;
		std::int32_t _bytesPerSample;
		std::int32_t _numChannels;
		std::int32_t _frequency;
		std::int32_t _numSamples;
		float _duration;
		// Every player that refers to this buffer, playing or not, so that none keeps a dangling
		// pointer once the buffer is gone.
		Haxel::Containers::SmallVector<AudioBufferPlayer*, 2> _players;
	};
}
