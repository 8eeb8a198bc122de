/*
 * Plays a decoded buffer by borrowing a device source for as long as the sound is playing or
 * paused. play() obtains and sets up the source, while stop() and updateState() end in
 * releaseSource(). The player registers with its buffer on construction, and each accessor copes
 * with the buffer having been destroyed since.
 */
#include "Vorn/Audio/AudioBufferPlayer.h"
#include "Vorn/Audio/AudioBuffer.h"

#include "Vorn/ServiceLocator.h"

namespace Vorn
{
	AudioBufferPlayer::AudioBufferPlayer(AudioBuffer* buffer)
		: IAudioPlayer(ObjectType::AudioBufferPlayer), _audioBuffer(buffer)
	{
		if (_audioBuffer != nullptr) {
			_audioBuffer->attachPlayer(this);
		}
	}

	AudioBufferPlayer::~AudioBufferPlayer()
	{
		// Stopping comes first because the device lists a player that holds a source by raw
		// pointer.
		stop();
		if (_audioBuffer != nullptr) {
			_audioBuffer->detachPlayer(this);
		}
	}

	std::uint32_t AudioBufferPlayer::bufferId() const
	{
		// The buffer's name is reported only while playing or paused; a stopped player answers 0
		// even though its buffer exists.
		if (_audioBuffer == nullptr || (_state != PlayerState::Playing && _state != PlayerState::Paused)) {
			return 0;
		}
		return _audioBuffer->bufferId();
	}

	std::int32_t AudioBufferPlayer::bytesPerSample() const
	{
		return _audioBuffer != nullptr ? _audioBuffer->bytesPerSample() : 0;
	}

	std::int32_t AudioBufferPlayer::numChannels() const
	{
		return _audioBuffer != nullptr ? _audioBuffer->numChannels() : 0;
	}

	std::int32_t AudioBufferPlayer::frequency() const
	{
		return _audioBuffer != nullptr ? _audioBuffer->frequency() : 0;
	}

	std::int32_t AudioBufferPlayer::numSamples() const
	{
		return _audioBuffer != nullptr ? _audioBuffer->numSamples() : 0;
	}

	float AudioBufferPlayer::duration() const
	{
		return _audioBuffer != nullptr ? _audioBuffer->duration() : 0.0f;
	}

	std::int64_t AudioBufferPlayer::bufferSize() const
	{
		return _audioBuffer != nullptr ? _audioBuffer->bufferSize() : 0;
	}

	void AudioBufferPlayer::play()
	{
		IAudioDevice& device = ServiceLocator::Get().GetAudioDevice();
		switch (_state) {
			case PlayerState::Initial:
			case PlayerState::Stopped: {
				// A silent sound takes no source.
				if (_audioBuffer == nullptr || _gain <= 0.0f) {
					return;
				}
				// On failure the state stays as it was, so a later play() simply tries again.
				const std::uint32_t source = device.nextAvailableSource(this);
				if (source == IAudioDevice::UnavailableSource) {
					return;
				}
				_source = source;
				// Buffer and settings are applied before the start, so that the first samples
				// mixed already use them.
				device.setSourceBuffer(_source, _audioBuffer->bufferId());
				configureSource(device, isLooping());
				device.playSource(_source);
				_state = PlayerState::Playing;
				break;
			}
			case PlayerState::Paused:
				resumeSource(device);
				break;
			// A sound already playing is not restarted.
			case PlayerState::Playing:
				break;
		}
	}

	void AudioBufferPlayer::stop()
	{
		IAudioDevice& device = ServiceLocator::Get().GetAudioDevice();
		if (_state == PlayerState::Playing || _state == PlayerState::Paused) {
			device.stopSource(_source);
		}
		releaseSource(device);
	}

	void AudioBufferPlayer::setLooping(bool value)
	{
		if (isLooping() == value) {
			return;
		}
		setFlag(FlagLooping, value);
		// Without a source only the flag changes; the next play() passes it on through
		// configureSource().
		if (_source != IAudioDevice::UnavailableSource) {
			ServiceLocator::Get().GetAudioDevice().setSourceLooping(_source, value);
		}
	}

	void AudioBufferPlayer::updateState()
	{
		// A paused source is not playing either, so without this test a pause would be taken for
		// the end of the sound.
		if (_state != PlayerState::Playing) {
			return;
		}
		IAudioDevice& device = ServiceLocator::Get().GetAudioDevice();
		if (!device.isSourcePlaying(_source)) {
			releaseSource(device);
		}
	}
}
