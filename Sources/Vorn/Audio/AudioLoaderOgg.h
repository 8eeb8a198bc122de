#pragma once

#include "Vorn/Audio/IAudioLoader.h"

struct OggVorbis_File;

namespace Vorn
{
	/**
		Ogg Vorbis files, decoded by libvorbisfile to 16-bit samples. The decoder state lives on the
		heap and moves to the reader whole: it points into itself, so it is never copied.
	*/
	class AudioLoaderOgg : public IAudioLoader
	{
	public:
		explicit AudioLoaderOgg(std::unique_ptr<Haxel::IO::Stream> fileHandle);
		/** Clears the decoder when no reader took it. */
		~AudioLoaderOgg() override;

		[[nodiscard]] std::unique_ptr<IAudioReader> createReader() override;

	private:
		std::unique_ptr<OggVorbis_File> _vorbisFile;
	};
}
