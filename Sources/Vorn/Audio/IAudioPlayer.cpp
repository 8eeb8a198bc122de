/*
 * Keeps a player's settings and translates them into calls on the device source it holds. Gain,
 * pitch, low-pass, relativity and position are stored first and forwarded only while a source is
 * held; configureSource() later applies the stored values to a newly taken one. Derived players
 * take a source, configure it, and end through releaseSource().
 */
#include "Vorn/Audio/IAudioPlayer.h"

#include "Vorn/ServiceLocator.h"

#include <cmath>

namespace Vorn
{
	IAudioPlayer::IAudioPlayer(ObjectType type)
		: Object(type), _source(IAudioDevice::UnavailableSource), _state(PlayerState::Stopped), _flags(0), _gain(1.0f), _pitch(1.0f), _lowPass(1.0f)
	{
	}

	std::int32_t IAudioPlayer::sampleOffset() const
	{
		if (_source == IAudioDevice::UnavailableSource) {
			return 0;
		}
		return ServiceLocator::Get().GetAudioDevice().sourceSampleOffset(_source);
	}

	void IAudioPlayer::setSampleOffset(std::int32_t offset)
	{
		// Without a source the offset is dropped, not remembered for the next play().
		if (_source != IAudioDevice::UnavailableSource) {
			ServiceLocator::Get().GetAudioDevice().setSourceSampleOffset(_source, offset);
		}
	}

	void IAudioPlayer::pause()
	{
		// The other states are left alone; a stopped player has no source to pause.
		if (_state == PlayerState::Playing) {
			ServiceLocator::Get().GetAudioDevice().pauseSource(_source);
			_state = PlayerState::Paused;
		}
	}

	void IAudioPlayer::setSourceRelative(bool value)
	{
		if (isSourceRelative() == value) {
			return;
		}
		setFlag(FlagSourceRelative, value);
		if (_source != IAudioDevice::UnavailableSource) {
			ServiceLocator::Get().GetAudioDevice().setSourceRelative(_source, value);
		}
	}

	void IAudioPlayer::setAngleFlag(bool value)
	{
		setFlag(FlagAngleMode, value);
	}

	void IAudioPlayer::setGain(float gain)
	{
		_gain = gain;
		if (_source != IAudioDevice::UnavailableSource) {
			ServiceLocator::Get().GetAudioDevice().setSourceGain(_source, _gain);
		}
	}

	void IAudioPlayer::setPitch(float pitch)
	{
		_pitch = pitch;
		if (_source != IAudioDevice::UnavailableSource) {
			ServiceLocator::Get().GetAudioDevice().setSourcePitch(_source, _pitch);
		}
	}

	void IAudioPlayer::setLowPass(float value)
	{
		// Written so that a NaN on either side counts as a change.
		if (_lowPass == value) {
			return;
		}
		_lowPass = value;
		if (_source != IAudioDevice::UnavailableSource) {
			applyFilters();
		}
	}

	void IAudioPlayer::setPosition(const Vector3f& position)
	{
		_position = position;
		if (_source != IAudioDevice::UnavailableSource) {
			IAudioDevice& device = ServiceLocator::Get().GetAudioDevice();
			device.setSourcePosition(_source, computePosition(device, _position, isSourceRelative(), hasAngleFlag()));
		}
	}

	void IAudioPlayer::setFlag(std::uint32_t flag, bool value) noexcept
	{
		if (value) {
			_flags |= flag;
		} else {
			_flags &= ~flag;
		}
	}

	void IAudioPlayer::configureSource(IAudioDevice& device, bool looping)
	{
		device.setSourceLooping(_source, looping);
		device.setSourceGain(_source, _gain);
		device.setSourcePitch(_source, _pitch);
		applyFilters();
		device.setSourceRelative(_source, sourceIsRelative());
		device.setSourcePosition(_source, computePosition(device, _position, isSourceRelative(), hasAngleFlag()));
	}

	void IAudioPlayer::resumeSource(IAudioDevice& device)
	{
		applyFilters();
		device.playSource(_source);
		_state = PlayerState::Playing;
	}

	void IAudioPlayer::releaseSource(IAudioDevice& device)
	{
		// The source returns to a shared pool, so its buffer and filter are cleared before
		// freeSource() lets another player have it. A player that is already stopped skips this.
		if (_state == PlayerState::Playing || _state == PlayerState::Paused) {
			device.setSourceBuffer(_source, 0);
			device.setSourceLowPass(_source, 1.0f);
			_state = PlayerState::Stopped;
		}
		device.freeSource(this);
	}

	void IAudioPlayer::applyFilters()
	{
		ServiceLocator::Get().GetAudioDevice().setSourceLowPass(_source, _lowPass);
	}

	Vector3f IAudioPlayer::computePosition(const IAudioDevice& device, const Vector3f& position, bool relative, bool angleMode)
	{
		return computePositionBase(device, position, relative, angleMode);
	}

	Vector3f IAudioPlayer::computePositionBase(const IAudioDevice& device, const Vector3f& position, bool relative, bool angleMode)
	{
		if (angleMode) {
			// The factor is 30 degrees in radians. An x of 3 gives 90 degrees, fully to the right;
			// an x of 6 lands on the same point as 0, because the negated absolute cosine folds
			// the rear half to the front.
			const float angle = position.X * 0.5235988f;
			return Vector3f(std::sin(angle), 0.0f, -std::fabs(std::cos(angle)));
		}

		constexpr float Scale = 0.01f;
		Vector3f d(position.X * Scale, -position.Y * Scale, -position.Z * Scale);
		Vector3f listener;
		if (!relative) {
			const Vector3f& l = device.listenerPosition();
			listener = Vector3f(l.X * Scale, -l.Y * Scale, -l.Z * Scale);
			d = d - listener;
		}

		// Halved before the length is taken, so depth counts half towards the 26-unit limit too.
		d.Z *= 0.5f;
		const float distance = d.Length();
		if (distance < 26.0f) {
			const float f = distance / 26.0f;
			d.X *= f;
			d.Y *= f;
			// Blends the depth towards c as the sound gets nearer. At distance 0, f is 0 and the
			// depth becomes 1, so the source sits one unit ahead of the listener, not on it. For
			// an offset of (13, 0, 0), f is 0.5 and c is 13.5, giving x 6.5 and depth 6.75. At 26,
			// f would be 1 and change nothing, so there is no jump at the limit.
			const float c = 25.0f * f + 1.0f;
			d.Z = c + (d.Z - c) * f;
		}
		// Adding the listener back undoes the earlier subtraction; the absolute value puts sounds
		// from behind in front.
		return Vector3f(listener.X + d.X, listener.Y + d.Y, listener.Z - std::fabs(d.Z));
	}
}
