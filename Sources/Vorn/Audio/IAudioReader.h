#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		Produces raw PCM bytes of one audio file on request: interleaved, little-endian, 8-bit unsigned
		or 16-bit signed, mono or stereo, as its loader reported.

		A reader is used by one thread at a time: the main thread for a stream's first block and for
		rewind() and setLooping(), the audio decoding thread for the later blocks. The stream waits for
		the decoding thread before it rewinds or changes looping.
	*/
	class IAudioReader
	{
	public:
		IAudioReader() = default;
		virtual ~IAudioReader() = default;

		IAudioReader(const IAudioReader&) = delete;
		IAudioReader& operator=(const IAudioReader&) = delete;

		/** Fills up to `bufferSize` bytes; returns the bytes produced, 0 at the end of the data. */
		virtual std::int32_t read(void* buffer, std::int32_t bufferSize) = 0;
		/** Goes back to the first sample. */
		virtual void rewind() = 0;
		/** Only readers that loop by themselves (tracker modules) use it; the others loop through rewind(). */
		virtual void setLooping(bool looping) { (void)looping; }
	};
}
