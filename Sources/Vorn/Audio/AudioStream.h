#pragma once

#include "Vorn/Audio/AudioDecodeRequest.h"
#include "Vorn/Audio/IAudioDevice.h"

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vorn
{
	class IAudioLoader;

	/**
		Plays a long file (music) through three device buffers that are refilled in turn while they
		play. A stream never queues more than three blocks of AudioStreamDecodeRequest::BlockSize bytes;
		the first block after a start is decoded on the calling thread, the later ones on the device's
		decoding thread. Loops by rewinding its reader, inside a block when the end falls there.
		Main thread only (the decode request is shared with the decoding thread under its hand-over rules).
	*/
	class AudioStream
	{
	public:
		using DecodeRequest = AudioStreamDecodeRequest;

		/** The number of device buffers a stream cycles through. */
		static constexpr std::int32_t NumStreamBuffers = 3;

		/** Creates the buffers and opens the file; a file that cannot be loaded leaves the stream without a reader. */
		explicit AudioStream(Haxel::Containers::StringView path);
		/** Deletes the buffers; a request still being decoded keeps the reader alive until the thread is done with it. */
		~AudioStream();

		AudioStream(const AudioStream&) = delete;
		AudioStream& operator=(const AudioStream&) = delete;

		/** Takes the format and a reader from the loader; refuses channel counts other than 1 or 2. */
		void createReader(IAudioLoader& loader);

		/**
			Gives processed buffers back, fills and queues free ones as far as decoded data allows, asks
			the decoding thread for the next block and restarts a source that ran dry. True while there
			is something to play; false (after stopping) once the data ended and nothing is queued.
		*/
		[[nodiscard]] bool enqueue(std::uint32_t source, bool looping);
		/** Stops the source, takes all buffers back and rewinds the reader. */
		void stop(std::uint32_t source);
		/** Takes processed buffers off the source; returns how many. */
		std::int32_t unqueueProcessedBuffers(IAudioDevice& device, std::uint32_t source);
		/** Waits for a decode under way, then passes looping to the reader. */
		void setLooping(bool value);

		bool hasReader() const noexcept { return _reader != nullptr; }
		std::uint32_t currentBuffer() const noexcept { return _currentBuffer; }
		/** Buffers queued on the source (0 to 3). */
		std::int32_t queuedBuffers() const noexcept { return _queued; }
		IAudioDevice::BufferFormat format() const noexcept { return _format; }
		std::int32_t bytesPerSample() const noexcept { return _bytesPerSample; }
		std::int32_t numChannels() const noexcept { return _numChannels; }
		std::int32_t frequency() const noexcept { return _frequency; }
		/** -1 when the file does not give it. */
		std::int32_t numSamples() const noexcept { return _numSamples; }
		/** -1 when unknown. */
		float duration() const noexcept { return _duration; }
		bool isLooping() const noexcept { return _looping.load(std::memory_order_relaxed); }
		const std::shared_ptr<DecodeRequest>& decodeRequest() const noexcept { return _request; }

	private:
		Haxel::Containers::SmallVector<std::uint32_t, NumStreamBuffers> _buffers;
		std::int32_t _queued;
		std::uint32_t _currentBuffer;
		bool _asynchronous;
		IAudioDevice::BufferFormat _format;
		std::shared_ptr<DecodeRequest> _request;
		std::shared_ptr<IAudioReader> _reader;
		std::int32_t _bytesPerSample;
		std::int32_t _numChannels;
		std::int32_t _frequency;
		std::int32_t _numSamples;
		float _duration;
		std::atomic<bool> _looping;
	};
}
