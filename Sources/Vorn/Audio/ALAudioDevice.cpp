/*
 * Plays sound through OpenAL: one device, one context and a fixed set of MaxSources sources,
 * generated once and kept until destruction. Start-up opens the device and puts the source names
 * on the free list, and the remaining calls act on sources and buffers by those names. A null
 * _device means there is no audio, and the playback calls then do nothing or return zero or false.
 * Low-pass filters are made on demand, one per source, under the same index as the source. Each
 * updatePlayers() also counts down to a connection check, which tries to reopen a lost device or
 * else stops the players.
 */
#include "Vorn/Audio/ALAudioDevice.h"

#include "Shared/Base/Log.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <cstring>
#include <memory>

#ifndef AL_STOP_SOURCES_ON_DISCONNECT_SOFT
// Lets the code build against headers without this token. A library that does not know it at run
// time is dealt with in Init().
#define AL_STOP_SOURCES_ON_DISCONNECT_SOFT 0x19AB
#endif

namespace Vorn
{
	namespace
	{
		// A reported frequency outside this range is ignored, and the last accepted one stays in
		// use.
		constexpr std::int32_t MinOutputFrequency = 44100;
		constexpr std::int32_t MaxOutputFrequency = 192000;

		// Mono8 has no case of its own: it is the answer for every value not listed.
		ALenum toAlFormat(IAudioDevice::BufferFormat format)
		{
			switch (format) {
				case IAudioDevice::BufferFormat::Stereo8: return AL_FORMAT_STEREO8;
				case IAudioDevice::BufferFormat::Mono16: return AL_FORMAT_MONO16;
				case IAudioDevice::BufferFormat::Stereo16: return AL_FORMAT_STEREO16;
				default: return AL_FORMAT_MONO8;
			}
		}

		// Maps the values of ALC_HRTF_STATUS_SOFT. 3 (required) and 4 (headphones detected) both
		// mean that HRTF is on without the application having asked for it, so they share a text.
		const char* hrtfStatusText(ALCint status)
		{
			switch (status) {
				case 0: return "disabled";
				case 1: return "enabled";
				case 2: return "disabled (denied)";
				case 3:
				case 4: return "enabled (enforced)";
				default: return "unsupported";
			}
		}
	}

	ALAudioDevice::ALAudioDevice()
	{
		Init(nullptr, nullptr);
	}

	// Takes ownership of the device: it is closed when start-up fails and otherwise by the
	// destructor. Null opens the default device.
	ALAudioDevice::ALAudioDevice(ALCdevice* device, const ALCint* contextAttributes)
	{
		Init(device, contextAttributes);
	}

	// Each failing step undoes the earlier ones and leaves _device null, the state that the other
	// methods test. Failing to generate sources is milder: the device stays open with an empty
	// free list.
	void ALAudioDevice::Init(ALCdevice* device, const ALCint* contextAttributes)
	{
		_device = nullptr;
		_context = nullptr;
		std::memset(_sources, 0, sizeof(_sources));
		_outputFrequency = MinOutputFrequency;
		_deviceName = nullptr;
		std::memset(_filters, 0, sizeof(_filters));
		_reopenDevice = nullptr;
		_connectionCountdown = ConnectionCheckInterval;
		_disconnected = false;
		_hasSources = false;

		_device = (device != nullptr ? device : alcOpenDevice(nullptr));
		if (_device == nullptr) {
			// ALC failures are reported by alcGetError(); alGetError() needs a context.
			LOGE("alcOpenDevice() failed with error 0x{:x}, continuing without audio", alcGetError(nullptr));
			return;
		}

		_deviceName = alcGetString(_device, ALC_DEVICE_SPECIFIER);
		_context = alcCreateContext(_device, contextAttributes);
		if (_context == nullptr) {
			LOGE("alcCreateContext() failed with error 0x{:x}, continuing without audio", alcGetError(_device));
			alcCloseDevice(_device);
			_device = nullptr;
			_deviceName = nullptr;
			return;
		}

		// Asks the device, not the context, so it can run before the context is made current.
		updateOutputFrequency();

		if (!alcMakeContextCurrent(_context)) {
			LOGE("alcMakeContextCurrent() failed with error 0x{:x}, continuing without audio", alcGetError(_device));
			// The context goes before its device, which must not be closed while it still holds
			// one.
			alcDestroyContext(_context);
			alcCloseDevice(_device);
			_device = nullptr;
			_context = nullptr;
			_deviceName = nullptr;
			return;
		}

		// OpenAL keeps the first error until it is read, so an old one is cleared here or it would
		// be blamed on alGenSources().
		alGetError();
		ALuint sources[MaxSources];
		alGenSources(ALsizei(MaxSources), sources);
		const ALenum sourceError = alGetError();
		if (sourceError != AL_NO_ERROR) {
			LOGE("alGenSources() failed with error 0x{:x}", sourceError);
		} else {
			_hasSources = true;
			for (std::uint32_t i = 0; i < MaxSources; i++) {
				_sources[i] = sources[i];
				// With the clamped linear model set below and the default rolloff, gain is full up
				// to distance 2 and zero from 9 on. At 5.5 it is 1 - 3.5 / 7 = 0.5.
				alSourcef(sources[i], AL_REFERENCE_DISTANCE, 2.0f);
				alSourcef(sources[i], AL_MAX_DISTANCE, 9.0f);
			}
			// Handed out from the back: the first source made is the first one used.
			for (std::uint32_t i = MaxSources; i > 0; i--) {
				_freeSources.push_back(_sources[i - 1]);
			}
		}

		alDistanceModel(AL_LINEAR_DISTANCE_CLAMPED);
		alDopplerFactor(1.0f);
		alSpeedOfSound(360.0f);
		alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
		alListenerf(AL_GAIN, _gain);
		// Sources survive a disconnection so that a reopened device goes on playing them. OpenAL
		// versions without the switch refuse the enum; that error is dropped here.
		alDisable(AL_STOP_SOURCES_ON_DISCONNECT_SOFT);
		alGetError();

		// Looked up by name: older OpenAL Soft (1.19 on Debian 12) lacks the extension, and the
		// device then cannot be reopened after a disconnection.
		if (alcIsExtensionPresent(_device, "ALC_SOFT_reopen_device")) {
			_reopenDevice = reinterpret_cast<ReopenDeviceFunction>(alcGetProcAddress(_device, "alcReopenDeviceSOFT"));
		}

		// Comes last because alGetString() needs the current context.
		logDeviceInfo();
	}

	ALAudioDevice::~ALAudioDevice()
	{
		// Runs even without a device, and before the sources and the context are destroyed.
		stopDecodingThread();
		if (_device == nullptr) {
			return;
		}

		// Source and filter names belong to this device's context; another device's context may be
		// current, so this one is made current for the clean-up.
		ALCcontext* previous = alcGetCurrentContext();
		if (previous != _context) {
			alcMakeContextCurrent(_context);
		}
		for (std::uint32_t i = 0; i < MaxSources; i++) {
			if (_filters[i] != 0) {
				// Detached first, so that no source still refers to a filter being deleted.
				alSourcei(_sources[i], AL_DIRECT_FILTER, AL_FILTER_NULL);
				ALuint filter = _filters[i];
				alDeleteFilters(1, &filter);
				_filters[i] = 0;
			}
		}
		if (_hasSources) {
			ALuint sources[MaxSources];
			for (std::uint32_t i = 0; i < MaxSources; i++) {
				sources[i] = _sources[i];
				alSourcei(sources[i], AL_BUFFER, 0);
			}
			alDeleteSources(ALsizei(MaxSources), sources);
		}
		// A context should not be current when it is destroyed. If this one was current
		// beforehand, none is left current; otherwise the other device's context is restored.
		alcMakeContextCurrent(previous != _context ? previous : nullptr);
		alcDestroyContext(_context);
		_context = nullptr;
		if (!alcCloseDevice(_device)) {
			LOGW("alcCloseDevice() failed with error 0x{:x}", alcGetError(_device));
		}
		_device = nullptr;
		_deviceName = nullptr;
		_freeSources.clear();
	}

	void ALAudioDevice::updateOutputFrequency()
	{
		ALCint frequency = 0;
		alcGetIntegerv(_device, ALC_FREQUENCY, 1, &frequency);
		if (frequency >= MinOutputFrequency && frequency <= MaxOutputFrequency) {
			_outputFrequency = frequency;
		}
	}

	// Goes through the attribute list twice: first to gather the values printed together, then to
	// log the rest in the order the device lists them.
	void ALAudioDevice::logDeviceInfo()
	{
		LOGI("--- OpenAL device info ---");
		const char* renderer = alGetString(AL_RENDERER);
		if (renderer != nullptr && _deviceName != nullptr && std::strcmp(_deviceName, renderer) != 0) {
			LOGI("Device Name: {} ({})", _deviceName, renderer);
		} else {
			LOGI("Device Name: {}", _deviceName);
		}
		LOGI("OpenAL Version: {}", alGetString(AL_VERSION));

		ALCint attributeCount = 0;
		alcGetIntegerv(_device, ALC_ATTRIBUTES_SIZE, 1, &attributeCount);
		if (attributeCount < 1) {
			return;
		}
		// The whole list is read: OpenAL refuses a smaller array and then fills in nothing.
		if (attributeCount > 1024) {
			attributeCount = 1024;
		}
		// Zeroed, with one element to spare: if the query fills in nothing, the first key reads 0,
		// both loops end at once and the counts stay 0.
		std::unique_ptr<ALCint[]> attributes(new ALCint[std::size_t(attributeCount) + 1]());
		alcGetIntegerv(_device, ALC_ALL_ATTRIBUTES, attributeCount, attributes.get());
		alcGetError(_device);

		ALCint monoSources = 0, stereoSources = 0, efxMajor = 0, efxMinor = 0, auxSends = 0;
		// The list holds key and value pairs closed by a key of 0. Testing i + 1 keeps the value's
		// index inside the list even when the count is odd.
		for (ALCint i = 0; i + 1 < attributeCount && attributes[i] != 0; i += 2) {
			switch (attributes[i]) {
				case ALC_MONO_SOURCES: monoSources = attributes[i + 1]; break;
				case ALC_STEREO_SOURCES: stereoSources = attributes[i + 1]; break;
				case ALC_EFX_MAJOR_VERSION: efxMajor = attributes[i + 1]; break;
				case ALC_EFX_MINOR_VERSION: efxMinor = attributes[i + 1]; break;
				case ALC_MAX_AUXILIARY_SENDS: auxSends = attributes[i + 1]; break;
			}
		}

		if (efxMajor == 0) {
			LOGI("ALC_EXT_EFX Version: unsupported");
		} else {
			LOGI("ALC_EXT_EFX Version: {}.{} ({} auxiliary sends)", efxMajor, efxMinor, auxSends);
		}

		bool resamplerWarning = false;
		if (alIsExtensionPresent("AL_SOFT_source_resampler")) {
			const ALint index = alGetInteger(AL_DEFAULT_RESAMPLER_SOFT);
			const ALchar* resampler = alGetStringiSOFT(AL_RESAMPLER_NAME_SOFT, index);
			if (resampler != nullptr && resampler[0] != '\0') {
				LOGI("Resampler: {} ({})", resampler, index);
				char lower[64];
				std::size_t n = 0;
				for (; resampler[n] != '\0' && n + 1 < sizeof(lower); n++) {
					const char c = resampler[n];
					lower[n] = (c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
				}
				lower[n] = '\0';
				// "Linear" must match as a whole, but "cubic" only as a prefix, so "Cubic Spline"
				// raises no warning while a name starting with "BSinc" does.
				resamplerWarning = (std::strcmp(lower, "linear") != 0 && std::strncmp(lower, "cubic", 5) != 0);
			}
			alGetError();
		}

		LOGI("Sources: {} (M) / {} (S)", monoSources, stereoSources);
		for (ALCint i = 0; i + 1 < attributeCount && attributes[i] != 0; i += 2) {
			const ALCint value = attributes[i + 1];
			switch (attributes[i]) {
				// A sync value of 0 means the context mixes on its own, hence the inverted test.
				case ALC_SYNC: LOGI("Asynchronous: {}", value == 0); break;
				case ALC_FREQUENCY: LOGI("Output Frequency: {} Hz", value); break;
				case ALC_REFRESH: LOGI("Refresh Rate: {} Hz", value); break;
				case ALC_HRTF_STATUS_SOFT: LOGI("HRTF: {}", hrtfStatusText(value)); break;
			}
		}

		if (resamplerWarning) {
			LOGW("The default resampler has been overridden on your system, which may result in degraded sound quality");
		}
	}

	void ALAudioDevice::setGain(float gain)
	{
		_gain = gain;
		if (_device != nullptr) {
			alListenerf(AL_GAIN, _gain);
		}
	}

	void ALAudioDevice::updatePlayers()
	{
		// Checked before the base class updates the players, so those on a lost device are stopped
		// first.
		checkDeviceConnection();
		AudioDeviceBase::updatePlayers();
	}

	void ALAudioDevice::checkDeviceConnection()
	{
		if (_device == nullptr) {
			return;
		}
		// The calls that find the counter above zero only count down. With an interval of 3, three
		// calls pass and the fourth asks the device.
		if (_connectionCountdown > 0) {
			_connectionCountdown--;
			return;
		}
		_connectionCountdown = ConnectionCheckInterval;

		// Starts as connected, so a query that writes nothing is not taken for a disconnection.
		ALCint connected = 1;
		alcGetIntegerv(_device, ALC_CONNECTED, 1, &connected);
		if (connected == 0) {
			// The warning comes once per disconnection, while reopening is tried again at each
			// check.
			if (!_disconnected) {
				_disconnected = true;
				LOGW("Audio device has been disconnected");
			}
			// A null name asks for the system's current default device. The context and its
			// sources are kept.
			if (_reopenDevice != nullptr && _reopenDevice(_device, nullptr, nullptr)) {
				_disconnected = false;
				// The reopened device may be a different one, so its name and frequency are read
				// again.
				_deviceName = alcGetString(_device, ALC_DEVICE_SPECIFIER);
				updateOutputFrequency();
				LOGI("Audio device has been reopened as \"{}\"", _deviceName);
			} else {
				// Repeated at each failed check, which also stops players started since the last
				// one.
				stopPlayers();
			}
		} else if (_disconnected) {
			_disconnected = false;
			LOGI("Audio device is connected again");
		}
	}

	void ALAudioDevice::updateListener(const Vector3f& position, const Vector3f& velocity)
	{
		AudioDeviceBase::updateListener(position, velocity);
		if (_device != nullptr) {
			// The base class gets the unscaled values. Here 100 units become one OpenAL unit and Y
			// and Z are flipped: (500, 200, 0) becomes (5, -2, 0). setSourcePosition() does not
			// convert, so its callers pass OpenAL units.
			alListener3f(AL_POSITION, position.X * 0.01f, position.Y * -0.01f, position.Z * -0.01f);
			alListener3f(AL_VELOCITY, velocity.X * 0.6f, velocity.Y * -0.6f, velocity.Z * -0.6f);
		}
	}

	// Returns 0 on failure, which OpenAL treats as "no buffer".
	std::uint32_t ALAudioDevice::createBuffer(BufferUsage usage)
	{
		(void)usage;
		if (_device == nullptr) {
			return 0;
		}
		alGetError();
		ALuint bufferId = 0;
		alGenBuffers(1, &bufferId);
		const ALenum error = alGetError();
		if (error != AL_NO_ERROR) {
			LOGW("alGenBuffers() failed with error 0x{:x}", error);
			return 0;
		}
		return bufferId;
	}

	// OpenAL refuses to delete a buffer still attached to a source, so it has to be detached
	// first. Deleting 0 has no effect.
	void ALAudioDevice::deleteBuffer(std::uint32_t bufferId)
	{
		if (_device != nullptr) {
			ALuint name = bufferId;
			alDeleteBuffers(1, &name);
		}
	}

	bool ALAudioDevice::uploadBuffer(std::uint32_t bufferId, BufferFormat format, const void* data, std::int32_t bytes, std::int32_t frequency)
	{
		if (_device == nullptr) {
			return false;
		}
		alGetError();
		// OpenAL copies the samples, so the caller may free them afterwards. The byte count must
		// cover whole frames, 4 bytes each for Stereo16.
		alBufferData(bufferId, toAlFormat(format), data, bytes, frequency);
		const ALenum error = alGetError();
		if (error != AL_NO_ERROR) {
			LOGW("alBufferData() failed with error 0x{:x}", error);
			return false;
		}
		return true;
	}

	// Buffer 0 detaches what the source holds. OpenAL refuses the change while the source is
	// playing or paused.
	void ALAudioDevice::setSourceBuffer(std::uint32_t source, std::uint32_t bufferId)
	{
		if (_device != nullptr) {
			alSourcei(source, AL_BUFFER, ALint(bufferId));
		}
	}

	void ALAudioDevice::setSourceGain(std::uint32_t source, float gain)
	{
		if (_device != nullptr) {
			alSourcef(source, AL_GAIN, gain);
		}
	}

	void ALAudioDevice::setSourcePitch(std::uint32_t source, float pitch)
	{
		if (_device != nullptr) {
			alSourcef(source, AL_PITCH, pitch);
		}
	}

	// A looping source never reports processed buffers, so one fed through the queue must not
	// loop.
	void ALAudioDevice::setSourceLooping(std::uint32_t source, bool looping)
	{
		if (_device != nullptr) {
			alSourcei(source, AL_LOOPING, looping ? AL_TRUE : AL_FALSE);
		}
	}

	void ALAudioDevice::setSourceRelative(std::uint32_t source, bool relative)
	{
		if (_device != nullptr) {
			alSourcei(source, AL_SOURCE_RELATIVE, relative ? AL_TRUE : AL_FALSE);
		}
	}

	void ALAudioDevice::setSourcePosition(std::uint32_t source, const Vector3f& position)
	{
		if (_device != nullptr) {
			alSource3f(source, AL_POSITION, position.X, position.Y, position.Z);
		}
	}

	// Below 1 the high frequencies are damped; from 1 on the source plays unfiltered. A source
	// that is not one of this device's is ignored.
	void ALAudioDevice::setSourceLowPass(std::uint32_t source, float value)
	{
		if (_device == nullptr || !_hasSources) {
			return;
		}
		std::uint32_t slot = 0;
		while (slot < MaxSources && _sources[slot] != source) {
			slot++;
		}
		if (slot == MaxSources) {
			return;
		}

		if (value < 1.0f) {
			if (_filters[slot] == 0) {
				alGetError();
				ALuint filter = 0;
				alGenFilters(1, &filter);
				// The slot stays 0, so the source plays unfiltered and the next call tries again.
				if (alGetError() != AL_NO_ERROR || filter == 0) {
					return;
				}
				alFilteri(filter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
				alFilterf(filter, AL_LOWPASS_GAIN, 1.0f);
				_filters[slot] = filter;
			}
			alFilterf(_filters[slot], AL_LOWPASS_GAINHF, value);
			// A source copies the filter's settings when it is attached, so it must be attached
			// again after each change.
			alSourcei(source, AL_DIRECT_FILTER, ALint(_filters[slot]));
		} else if (_filters[slot] != 0) {
			// The filter stays allocated for the next time this source is filtered.
			alFilterf(_filters[slot], AL_LOWPASS_GAINHF, 1.0f);
			alSourcei(source, AL_DIRECT_FILTER, AL_FILTER_NULL);
		}
	}

	std::int32_t ALAudioDevice::sourceSampleOffset(std::uint32_t source) const
	{
		if (_device == nullptr) {
			return 0;
		}
		alGetError();
		ALint offset = 0;
		alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
		return alGetError() == AL_NO_ERROR ? offset : 0;
	}

	void ALAudioDevice::setSourceSampleOffset(std::uint32_t source, std::int32_t offset)
	{
		if (_device != nullptr) {
			alSourcei(source, AL_SAMPLE_OFFSET, offset);
		}
	}

	// Continues a paused source, but starts one that is already playing from the beginning.
	void ALAudioDevice::playSource(std::uint32_t source)
	{
		if (_device != nullptr) {
			alSourcePlay(source);
		}
	}

	void ALAudioDevice::pauseSource(std::uint32_t source)
	{
		if (_device != nullptr) {
			alSourcePause(source);
		}
	}

	void ALAudioDevice::stopSource(std::uint32_t source)
	{
		if (_device != nullptr) {
			alSourceStop(source);
		}
	}

	// A paused source counts as not playing, and so does a streaming one that ran out of queued
	// buffers.
	bool ALAudioDevice::isSourcePlaying(std::uint32_t source) const
	{
		if (_device == nullptr) {
			return false;
		}
		ALint state = AL_STOPPED;
		alGetSourcei(source, AL_SOURCE_STATE, &state);
		return state == AL_PLAYING;
	}

	void ALAudioDevice::queueSourceBuffer(std::uint32_t source, std::uint32_t bufferId)
	{
		if (_device != nullptr) {
			ALuint name = bufferId;
			alSourceQueueBuffers(source, 1, &name);
		}
	}

	std::int32_t ALAudioDevice::sourceProcessedBuffers(std::uint32_t source) const
	{
		if (_device == nullptr) {
			return 0;
		}
		ALint processed = 0;
		alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
		return processed;
	}

	void ALAudioDevice::unqueueSourceBuffers(std::uint32_t source, std::int32_t count, std::uint32_t* bufferIds)
	{
		constexpr std::int32_t MaxUnqueued = 8;
		// At most eight names per call: a count of 10 writes eight, leaves the last two entries
		// alone, and needs a second call.
		std::int32_t n = (count < MaxUnqueued ? count : MaxUnqueued);
		if (n < 0) {
			n = 0;
		}
		ALuint names[MaxUnqueued] = {};
		if (_device != nullptr && n > 0) {
			alGetError();
			alSourceUnqueueBuffers(source, n, names);
			if (alGetError() != AL_NO_ERROR) {
				// Asking for more buffers than are processed fails and removes none, so the caller
				// gets zeros.
				std::memset(names, 0, sizeof(names));
			}
		}
		for (std::int32_t i = 0; i < n; i++) {
			bufferIds[i] = names[i];
		}
	}

	// Stops the mixing as a whole. Sources keep their state and offset, so isSourcePlaying() still
	// answers true for those that were playing.
	void ALAudioDevice::pauseDevice()
	{
		if (_device != nullptr) {
			alcDevicePauseSOFT(_device);
		}
	}

	void ALAudioDevice::resumeDevice()
	{
		if (_device != nullptr) {
			alcDeviceResumeSOFT(_device);
			// The device may have gone during the pause, so the next updatePlayers() checks it at
			// once.
			_connectionCountdown = 0;
		}
	}
}
