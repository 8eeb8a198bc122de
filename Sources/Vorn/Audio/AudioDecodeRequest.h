#pragma once

#include "Vorn/Audio/IAudioReader.h"

#include <atomic>
#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		One block of a stream to decode, shared between the stream and the audio decoding thread
		(always held by std::shared_ptr, known to everyone as AudioStream::DecodeRequest).

		The state byte is the hand-over: the stream sets Queued before handing the request to the
		device, the decoding thread sets Ready after decoding, the consumer sets Idle after taking the
		block. The stream touches the block, `looping` and `decodedBytes` only while the state is Idle
		or Ready (or after the device's cancelDecoding() returned); the thread touches them only while
		the request is its current one. Sharing the reader keeps it alive for a request that outlives
		its stream.
	*/
	struct AudioStreamDecodeRequest
	{
		enum State : std::uint8_t
		{
			Idle = 0,
			Queued = 1,
			Ready = 2,
		};

		static constexpr std::int32_t BlockSize = 16384;

		AudioStreamDecodeRequest();

		/**
			Decodes one block on the calling thread: reads up to the block size and, when the reader runs
			dry and the request loops, rewinds and reads once more into the rest of the block. Stores the
			byte count in `decodedBytes` (0 or less: end of data). Never writes outside the block, whatever
			the reader answers.
		*/
		void decode();

		std::shared_ptr<IAudioReader> reader;
		std::unique_ptr<std::uint8_t[]> buffer;
		std::int32_t bufferSize;
		std::int32_t decodedBytes;
		bool looping;
		std::atomic<std::uint8_t> state;
	};
}
