#pragma once

#include "Vorn/Audio/IAudioReader.h"
#include "Shared/IO/Stream.h"

#include <memory>

struct OggVorbis_File;

namespace Vorn
{
	/** Decodes an Ogg Vorbis stream opened by AudioLoaderOgg. */
	class AudioReaderOgg : public IAudioReader
	{
	public:
		/** Takes over the stream and the opened decoder, whose data source is that stream. */
		AudioReaderOgg(std::unique_ptr<Haxel::IO::Stream> fileHandle, std::unique_ptr<OggVorbis_File> vorbisFile);
		~AudioReaderOgg() override;

		/**
			Decodes up to `bufferSize` bytes. A decoding error shuts the decoder down (closing the
			stream), logs "Error decoding at bitstream {}" and returns what was decoded before it;
			every later call produces nothing.
		*/
		std::int32_t read(void* buffer, std::int32_t bufferSize) override;
		void rewind() override;

	private:
		std::unique_ptr<Haxel::IO::Stream> _fileHandle;
		std::unique_ptr<OggVorbis_File> _vorbisFile;
	};
}
