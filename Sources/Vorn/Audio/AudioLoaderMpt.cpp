/*
 * Sets up tracker modules for streaming without parsing them: the rate comes from the audio
 * device, and createReader() passes stream and rate to the reader.
 */
#include "Vorn/Audio/AudioLoaderMpt.h"
#include "Vorn/Audio/AudioReaderMpt.h"
#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/ServiceLocator.h"

namespace Vorn
{
	AudioLoaderMpt::AudioLoaderMpt(std::unique_ptr<Haxel::IO::Stream> fileHandle)
		: IAudioLoader(std::move(fileHandle))
	{
		_bytesPerSample = 2;
		_numChannels = 2;
		_frequency = ServiceLocator::Get().GetAudioDevice().outputFrequency();
		_numSamples = -1;
		_duration = 0.0f;
		_hasLoaded = true;
	}

	std::unique_ptr<IAudioReader> AudioLoaderMpt::createReader()
	{
		// The first call moves the stream away, so a second one returns null.
		if (_fileHandle == nullptr) {
			return nullptr;
		}
		return std::make_unique<AudioReaderMpt>(std::move(_fileHandle), _frequency);
	}
}
