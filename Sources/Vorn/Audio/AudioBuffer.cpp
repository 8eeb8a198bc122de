/*
 * Decodes a whole sound into memory once and hands it to the audio device as one static buffer.
 * The constructor makes the device buffer and a loader, load() copies the format from the loader
 * and gathers the samples, and loadFromSamples() uploads them and derives length and duration.
 * Failures are logged and leave an object without samples. The buffer also keeps raw pointers to
 * its players, so that its destructor can stop them before the device buffer goes.
 */
#include "Vorn/Audio/AudioBuffer.h"
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/IAudioLoader.h"

#include "Vorn/ServiceLocator.h"

#include "Shared/Base/Log.h"

#include <algorithm>
#include <limits>
#include <new>

namespace Vorn
{
	AudioBuffer::AudioBuffer(std::unique_ptr<Haxel::IO::Stream> stream, Haxel::Containers::StringView filename)
		: Object(ObjectType::AudioBuffer), _bufferId(0), _bytesPerSample(0), _numChannels(0), _frequency(0), _numSamples(0), _duration(0.0f)
	{
		_bufferId = ServiceLocator::Get().GetAudioDevice().createBuffer(IAudioDevice::BufferUsage::Static);
		if (_bufferId == 0) {
			LOGW("Cannot create audio buffer");
		}

		std::unique_ptr<IAudioLoader> loader = IAudioLoader::createLoader(std::move(stream), filename);
		if (!loader->hasLoaded() || !load(*loader)) {
			LOGE("Audio file \"{}\" cannot be loaded", filename);
		}
	}

	AudioBuffer::~AudioBuffer()
	{
		// Players detach themselves while stopping elsewhere; here they are cut loose first.
		while (!_players.empty()) {
			// The player leaves the list before anything else, so the loop ends whatever stop()
			// does. Clearing its pointer keeps the player's own destructor from calling
			// detachPlayer() on a destroyed buffer.
			AudioBufferPlayer* player = _players.back();
			_players.pop_back();
			player->stop();
			player->_audioBuffer = nullptr;
		}
		// Deleted only after the players have stopped, because OpenAL refuses to delete a buffer
		// that is still attached to a source.
		if (_bufferId != 0) {
			ServiceLocator::Get().GetAudioDevice().deleteBuffer(_bufferId);
		}
	}

	bool AudioBuffer::load(IAudioLoader& loader)
	{
		HX_ASSERT(loader.bytesPerSample() == 1 || loader.bytesPerSample() == 2, false, "Unsupported number of bytes per sample: {}", loader.bytesPerSample());
		HX_ASSERT(loader.numChannels() == 1 || loader.numChannels() == 2, false, "Unsupported number of channels: {}", loader.numChannels());

		_bytesPerSample = loader.bytesPerSample();
		_numChannels = loader.numChannels();
		_frequency = loader.frequency();

		// A format without a known length (tracker modules) cannot be decoded whole.
		const std::int64_t size = loader.bufferSize();
		if (size < 0) {
			LOGE("Cannot decode audio buffer: the length of the sound is unknown");
			return false;
		}
		// The reader and uploadBuffer() count bytes in 32 bits, so this limit also keeps the casts
		// below lossless.
		if (size > std::numeric_limits<std::int32_t>::max()) {
			LOGE("Cannot decode audio buffer: out of memory for {} bytes of samples", size);
			return false;
		}
		std::unique_ptr<unsigned char[]> block(new (std::nothrow) unsigned char[std::max<std::int64_t>(size, 1)]);
		if (block == nullptr) {
			LOGE("Cannot decode audio buffer: out of memory for {} bytes of samples", size);
			return false;
		}

		std::int32_t bytesRead = 0;
		if (std::unique_ptr<IAudioReader> reader = loader.createReader()) {
			// A reader may return less than asked, so reading goes on until the block is full or
			// nothing more comes. Only the bytes really read are uploaded, which makes a truncated
			// file a shorter sound.
			while (bytesRead < size) {
				const std::int32_t n = reader->read(block.get() + bytesRead, std::int32_t(size - bytesRead));
				if (n <= 0) {
					break;
				}
				bytesRead += std::min(n, std::int32_t(size - bytesRead));
			}
		}
		return loadFromSamples(block.get(), bytesRead);
	}

	bool AudioBuffer::loadFromSamples(const unsigned char* samples, std::int32_t bytes)
	{
		// Without a format from load() the divisions below would divide by zero.
		if (_bytesPerSample == 0 || _numChannels == 0 || _frequency == 0) {
			return false;
		}
		const std::int32_t frameSize = _numChannels * _bytesPerSample;
		if (bytes % frameSize != 0) {
			LOGW("Buffer size is incompatible with format");
		}

		IAudioDevice::BufferFormat format = IAudioDevice::BufferFormat::Mono8;
		if (_bytesPerSample == 1 && _numChannels == 2) {
			format = IAudioDevice::BufferFormat::Stereo8;
		} else if (_bytesPerSample == 2) {
			format = (_numChannels == 2 ? IAudioDevice::BufferFormat::Stereo16 : IAudioDevice::BufferFormat::Mono16);
		}

		if (!ServiceLocator::Get().GetAudioDevice().uploadBuffer(_bufferId, format, samples, bytes, _frequency)) {
			HX_LOG_AT(Assert, "Cannot upload samples to audio buffer");
			return false;
		}
		// Set only after a successful upload. For example, 176400 bytes of 16-bit stereo at 44100
		// Hz have 4-byte frames, giving 44100 samples and 1.0 second.
		_numSamples = bytes / frameSize;
		_duration = float(_numSamples) / float(_frequency);
		return true;
	}

	void AudioBuffer::attachPlayer(AudioBufferPlayer* player)
	{
		_players.push_back(player);
	}

	void AudioBuffer::detachPlayer(AudioBufferPlayer* player)
	{
		auto it = std::find(_players.begin(), _players.end(), player);
		if (it != _players.end()) {
			_players.erase(it);
		}
	}
}
