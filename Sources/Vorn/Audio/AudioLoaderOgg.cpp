/*
 * Opens an Ogg Vorbis stream through four callbacks, copies its format into the loader's fields
 * and hands stream and decoder together to an AudioReaderOgg. The decoder keeps a raw pointer to
 * the stream object, which stays valid because only the owning pointers move. Whoever holds the
 * decoder last must call ov_clear() while the stream still exists, since that call closes the
 * stream through oggClose().
 */
#include "Vorn/Audio/AudioLoaderOgg.h"
#include "Vorn/Audio/AudioOggCallbacks.h"
#include "Vorn/Audio/AudioReaderOgg.h"

#include "Shared/Base/Log.h"

#include <limits>
#include <new>

using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Vorn
{
	namespace Implementation
	{
		namespace
		{
			std::size_t oggRead(void* destination, std::size_t size, std::size_t count, void* dataSource)
			{
				if (size == 0 || count == 0) {
					return 0;
				}
				const std::int64_t n = static_cast<Stream*>(dataSource)->Read(destination, std::int64_t(size * count));
				// The result counts whole items: 5 bytes read with a size of 2 give 2. A failed
				// read looks like the end of the data.
				return n < 0 ? 0 : std::size_t(n) / size;
			}

			int oggSeek(void* dataSource, ogg_int64_t offset, int whence)
			{
				// The cast needs SeekOrigin to number its values as SEEK_SET, SEEK_CUR and
				// SEEK_END do.
				const std::int64_t position = static_cast<Stream*>(dataSource)->Seek(offset, SeekOrigin(whence));
				return position < 0 ? -1 : 0;
			}

			int oggClose(void* dataSource)
			{
				static_cast<Stream*>(dataSource)->Dispose();
				return 0;
			}

			long oggTell(void* dataSource)
			{
				return long(static_cast<Stream*>(dataSource)->GetPosition());
			}
		}

		ov_callbacks GetOggStreamCallbacks() noexcept
		{
			return ov_callbacks{oggRead, oggSeek, oggClose, oggTell};
		}
	}

	AudioLoaderOgg::AudioLoaderOgg(std::unique_ptr<Stream> fileHandle)
		: IAudioLoader(std::move(fileHandle))
	{
		if (_fileHandle == nullptr) {
			return;
		}
		_vorbisFile.reset(new (std::nothrow) OggVorbis_File{});
		if (_vorbisFile == nullptr) {
			LOGE("Cannot allocate the Vorbis decoder");
			return;
		}

		const int result = ov_open_callbacks(_fileHandle.get(), _vorbisFile.get(), nullptr, 0, Implementation::GetOggStreamCallbacks());
		if (result != 0) {
			// On failure the library has already released its state but leaves the data source alone.
			LOGE("ov_open_callbacks() failed with error {}", result);
			_vorbisFile = nullptr;
			_fileHandle->Dispose();
			return;
		}

		const vorbis_info* info = ov_info(_vorbisFile.get(), -1);
		_bytesPerSample = 2;
		_numChannels = (info != nullptr ? info->channels : 0);
		_frequency = (info != nullptr ? std::int32_t(info->rate) : 0);
		const ogg_int64_t samples = ov_pcm_total(_vorbisFile.get(), -1);
		// A negative total, as for a stream that cannot seek, becomes -1 (unknown), and
		// 3,000,000,000 samples are capped at 2,147,483,647.
		_numSamples = (samples < 0 ? -1 : samples > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max() : std::int32_t(samples));
		_duration = float(ov_time_total(_vorbisFile.get(), -1));

		if (_numChannels == 1 || _numChannels == 2) {
			_hasLoaded = true;
		} else {
			HX_LOG_AT(Assert, "Unsupported number of channels: {}", _numChannels);
		}
	}

	AudioLoaderOgg::~AudioLoaderOgg()
	{
		// The pointer is null once a reader took the decoder. Otherwise it is cleared here, before
		// the members, and with them the stream, are destroyed.
		if (_vorbisFile != nullptr) {
			ov_clear(_vorbisFile.get());
		}
	}

	std::unique_ptr<IAudioReader> AudioLoaderOgg::createReader()
	{
		if (!_hasLoaded || _vorbisFile == nullptr) {
			return nullptr;
		}
		return std::make_unique<AudioReaderOgg>(std::move(_fileHandle), std::move(_vorbisFile));
	}
}
