/*
 * Plays a streamed file by driving an AudioStream member over a source borrowed from the device.
 * play() takes and configures the source and queues the first blocks, then each updateState()
 * calls the stream's enqueue() to top the queue up. When that reports the end, the source goes
 * back to the device.
 */
#include "Vorn/Audio/AudioStreamPlayer.h"

#include "Vorn/ServiceLocator.h"

namespace Vorn
{
	AudioStreamPlayer::AudioStreamPlayer(Haxel::Containers::StringView path)
		: IAudioPlayer(ObjectType::AudioStreamPlayer), _audioStream(path)
	{
	}

	AudioStreamPlayer::~AudioStreamPlayer()
	{
		// The device keeps a plain pointer to a player holding a source, so the source is returned
		// while _audioStream still exists.
		stop();
	}

	std::uint32_t AudioStreamPlayer::bufferId() const
	{
		return _audioStream.currentBuffer();
	}

	std::int32_t AudioStreamPlayer::bytesPerSample() const
	{
		return _audioStream.bytesPerSample();
	}

	std::int32_t AudioStreamPlayer::numChannels() const
	{
		return _audioStream.numChannels();
	}

	std::int32_t AudioStreamPlayer::frequency() const
	{
		return _audioStream.frequency();
	}

	std::int32_t AudioStreamPlayer::numSamples() const
	{
		return _audioStream.numSamples();
	}

	float AudioStreamPlayer::duration() const
	{
		return _audioStream.duration();
	}

	std::int64_t AudioStreamPlayer::bufferSize() const
	{
		const std::int32_t samples = _audioStream.numSamples();
		if (samples < 0) {
			return -1;
		}
		// Widened before multiplying: 600,000,000 stereo 16-bit samples give 2,400,000,000 bytes,
		// too many for 32 bits.
		return std::int64_t(samples) * _audioStream.numChannels() * _audioStream.bytesPerSample();
	}

	void AudioStreamPlayer::play()
	{
		IAudioDevice& device = ServiceLocator::Get().GetAudioDevice();
		switch (_state) {
			case PlayerState::Initial:
			case PlayerState::Stopped: {
				const std::uint32_t source = device.nextAvailableSource(this);
				if (source == IAudioDevice::UnavailableSource) {
					return;
				}
				_source = source;
				// The stream loops by itself; the source only ever sees a queue.
				configureSource(device, false);
				// Set before enqueue() because releaseSource() detaches the sound and resets the
				// filter only for a playing or paused player.
				_state = PlayerState::Playing;

				if (_gain > 0.0f) {
					if (!_audioStream.hasReader() || !_audioStream.enqueue(_source, isLooping())) {
						releaseSource(device);
					}
				}
				break;
			}
			case PlayerState::Paused:
				resumeSource(device);
				break;
			case PlayerState::Playing:
				break;
		}
	}

	void AudioStreamPlayer::stop()
	{
		IAudioDevice& device = ServiceLocator::Get().GetAudioDevice();
		if (_state == PlayerState::Playing || _state == PlayerState::Paused) {
			// Must precede releaseSource(): the stream needs the source to take its buffers back.
			_audioStream.stop(_source);
		}
		releaseSource(device);
	}

	void AudioStreamPlayer::setLooping(bool value)
	{
		setFlag(FlagLooping, value);
		_audioStream.setLooping(value);
	}

	void AudioStreamPlayer::updateState()
	{
		// At zero gain the queue is neither refilled nor checked for its end, so the player stays
		// Playing until the gain rises.
		if (_state != PlayerState::Playing || _gain <= 0.0f) {
			return;
		}
		if (_audioStream.hasReader() && _audioStream.enqueue(_source, isLooping())) {
			return;
		}
		releaseSource(ServiceLocator::Get().GetAudioDevice());
	}
}
