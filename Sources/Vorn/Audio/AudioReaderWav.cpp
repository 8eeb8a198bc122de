/*
 * Copies sample bytes from the stream to the caller, with `_dataRead` counting how far into the
 * data chunk it has come; read() and rewind() must keep that count in step with the stream
 * position.
 */
#include "Vorn/Audio/AudioReaderWav.h"

#include "Shared/Base/Log.h"

using Haxel::IO::SeekOrigin;

namespace Vorn
{
	AudioReaderWav::AudioReaderWav(std::unique_ptr<Haxel::IO::Stream> fileHandle, std::int32_t, std::int64_t dataOffset, std::int64_t dataSize)
		: _fileHandle(std::move(fileHandle)), _dataOffset(dataOffset), _dataSize(dataSize), _dataRead(0)
	{
		HX_DEBUG_ASSERT(_fileHandle != nullptr && _fileHandle->IsValid());
	}

	std::int32_t AudioReaderWav::read(void* buffer, std::int32_t bufferSize)
	{
		HX_DEBUG_ASSERT(buffer);
		HX_DEBUG_ASSERT(bufferSize > 0);
		if (buffer == nullptr || bufferSize < 1 || _fileHandle == nullptr) {
			return 0;
		}

		std::int64_t wanted = bufferSize;
		// With 500 bytes of data and 400 read, a request for 256 is cut to 100, so chunks behind
		// the samples are never played.
		if (_dataSize >= 0 && wanted > _dataSize - _dataRead) {
			wanted = _dataSize - _dataRead;
		}
		const std::int64_t done = _fileHandle->ReadFully(buffer, wanted);
		_dataRead += done;
		return std::int32_t(done);
	}

	void AudioReaderWav::rewind()
	{
		if (_fileHandle != nullptr) {
			_fileHandle->Seek(_dataOffset, SeekOrigin::Begin);
		}
		_dataRead = 0;
	}
}
