/*
 * Fills buffers with 16-bit samples from the decoder that AudioLoaderOgg opened, until the data
 * ends or an error retires the decoder; a null `_vorbisFile` marks that state for every method.
 */
#include "Vorn/Audio/AudioReaderOgg.h"
#include "Vorn/Audio/AudioOggCallbacks.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	AudioReaderOgg::AudioReaderOgg(std::unique_ptr<Haxel::IO::Stream> fileHandle, std::unique_ptr<OggVorbis_File> vorbisFile)
		: _fileHandle(std::move(fileHandle)), _vorbisFile(std::move(vorbisFile))
	{
		HX_DEBUG_ASSERT(_fileHandle != nullptr && _fileHandle->IsValid());
	}

	AudioReaderOgg::~AudioReaderOgg()
	{
		if (_vorbisFile != nullptr) {
			ov_clear(_vorbisFile.get());
		}
	}

	std::int32_t AudioReaderOgg::read(void* buffer, std::int32_t bufferSize)
	{
		if (_vorbisFile == nullptr || buffer == nullptr || bufferSize < 1) {
			return 0;
		}
		char* destination = static_cast<char*>(buffer);
		std::int32_t done = 0;
		while (done < bufferSize) {
			int bitStream = 0;
			// One call often yields less than asked, hence the loop. The arguments 0, 2, 1 select
			// little-endian, 2-byte, signed samples.
			const long n = ov_read(_vorbisFile.get(), destination + done, bufferSize - done, 0, 2, 1, &bitStream);
			if (n == 0) {
				break;
			}
			if (n < 0) {
				ov_clear(_vorbisFile.get());
				// Keeps the destructor from clearing the same decoder twice.
				_vorbisFile = nullptr;
				LOGE("Error decoding at bitstream {}", bitStream);
				break;
			}
			done += std::int32_t(n);
		}
		return done;
	}

	void AudioReaderOgg::rewind()
	{
		if (_vorbisFile != nullptr) {
			ov_raw_seek(_vorbisFile.get(), 0);
		}
	}
}
