#pragma once

#include "Vorn/Audio/IAudioLoader.h"

namespace Vorn
{
	/**
		Tracker modules, rendered by libopenmpt as 16-bit stereo at the audio device's output
		frequency. Nothing is read up front: the loader always reports itself loaded, with no known
		length (-1 samples); a module that cannot be parsed gives a reader that produces nothing.
	*/
	class AudioLoaderMpt : public IAudioLoader
	{
	public:
		explicit AudioLoaderMpt(std::unique_ptr<Haxel::IO::Stream> fileHandle);

		[[nodiscard]] std::unique_ptr<IAudioReader> createReader() override;
	};
}
