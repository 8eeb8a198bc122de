#pragma once

#include "Vorn/Audio/IAudioLoader.h"

namespace Vorn
{
	/**
		RIFF WAVE files with PCM samples: 8-bit unsigned or 16-bit signed, mono or stereo. The chunks
		are walked to "fmt " and "data" (other chunks such as "LIST" or "fact" may come first), and
		WAVE_FORMAT_EXTENSIBLE is read when its sub-format is PCM. Headers that cannot describe
		playable samples (0 or more than 2 channels, other widths, a block alignment that disagrees
		with them, no sample rate) are refused with an Assert-level message. A data chunk that claims
		more bytes than the file holds is cut to what is there.
	*/
	class AudioLoaderWav : public IAudioLoader
	{
	public:
		explicit AudioLoaderWav(std::unique_ptr<Haxel::IO::Stream> fileHandle);

		[[nodiscard]] std::unique_ptr<IAudioReader> createReader() override;

		/** Position of the first sample byte in the file. */
		std::int64_t dataOffset() const noexcept { return _dataOffset; }
		/** Bytes of whole sample frames in the data chunk, as far as the file holds them. */
		std::int64_t dataSize() const noexcept { return _dataSize; }

	private:
		[[nodiscard]] bool readHeader();

		std::int64_t _dataOffset;
		std::int64_t _dataSize;
	};
}
