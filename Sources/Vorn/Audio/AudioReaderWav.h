#pragma once

#include "Vorn/Audio/IAudioReader.h"
#include "Shared/IO/Stream.h"

#include <memory>

namespace Vorn
{
	/** Copies the PCM bytes of a WAV file's data chunk; stops at the chunk's end. */
	class AudioReaderWav : public IAudioReader
	{
	public:
		/**
			`dataOffset` is where the samples start and `dataSize` how many bytes belong to them (-1: up
			to the end of the stream); the stream is expected at `dataOffset` already. The bytes are
			copied as they are, so `bytesPerSample` (the loader's) changes nothing.
		*/
		AudioReaderWav(std::unique_ptr<Haxel::IO::Stream> fileHandle, std::int32_t bytesPerSample, std::int64_t dataOffset = 44, std::int64_t dataSize = -1);

		/** A failed stream read ends the data early and is not counted. */
		std::int32_t read(void* buffer, std::int32_t bufferSize) override;
		/** Seeks back to the first sample. */
		void rewind() override;

	private:
		std::unique_ptr<Haxel::IO::Stream> _fileHandle;
		std::int64_t _dataOffset;
		std::int64_t _dataSize;
		std::int64_t _dataRead;
	};
}
