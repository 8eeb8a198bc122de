#include "Vorn/Audio/AudioDecodeRequest.h"

namespace Vorn
{
	AudioStreamDecodeRequest::AudioStreamDecodeRequest()
		: buffer(new std::uint8_t[BlockSize]()), bufferSize(BlockSize), decodedBytes(0), looping(false), state(Idle)
	{
	}

	void AudioStreamDecodeRequest::decode()
	{
		if (reader == nullptr) {
			decodedBytes = 0;
			return;
		}
		// Readers are trusted only as far as the block reaches: a negative answer counts as nothing,
		// an answer beyond the request as the request.
		auto clampedRead = [this](std::int32_t offset) {
			const std::int32_t wanted = bufferSize - offset;
			std::int32_t n = reader->read(buffer.get() + offset, wanted);
			return n < 0 ? 0 : n > wanted ? wanted : n;
		};

		std::int32_t n = clampedRead(0);
		if (n < bufferSize && looping) {
			reader->rewind();
			n += clampedRead(n);
		}
		decodedBytes = n;
	}
}
