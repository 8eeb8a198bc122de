#pragma once

#include "Vorn/Audio/AudioDeviceBase.h"

#include <AL/alc.h>

namespace Vorn
{
	/**
		The OpenAL audio device: the OpenAL device and context, a pool of 64 sources made at start-up,
		one low-pass filter per source made on first use, and the periodic check that the output is
		still connected (reopened when OpenAL supports it, otherwise every player is stopped).

		When no OpenAL device can be opened the object still exists: it logs why, reports itself
		invalid, hands out no source and plays nothing. It never becomes valid later.
	*/
	class ALAudioDevice : public AudioDeviceBase
	{
	public:
		/** Updates between two connection checks (one check every 31 updates). */
		static constexpr std::int32_t ConnectionCheckInterval = 30;

		/** Opens the default OpenAL device. */
		ALAudioDevice();
		/**
			Takes over an opened OpenAL device (for example a loopback device that is rendered on
			request) and creates its context with `contextAttributes` (zero-terminated pairs, may be null).
			The device is closed on destruction; a null device gives an invalid audio device.
		*/
		ALAudioDevice(ALCdevice* device, const ALCint* contextAttributes);
		~ALAudioDevice() override;

		bool isValid() const override { return _device != nullptr; }
		const char* name() const override { return _deviceName; }

		void setGain(float gain) override;
		void updatePlayers() override;
		void updateListener(const Vector3f& position, const Vector3f& velocity) override;
		std::int32_t outputFrequency() const override { return _outputFrequency; }

		std::uint32_t createBuffer(BufferUsage usage) override;
		void deleteBuffer(std::uint32_t bufferId) override;
		bool uploadBuffer(std::uint32_t bufferId, BufferFormat format, const void* data, std::int32_t bytes, std::int32_t frequency) override;

		void setSourceBuffer(std::uint32_t source, std::uint32_t bufferId) override;
		void setSourceGain(std::uint32_t source, float gain) override;
		void setSourcePitch(std::uint32_t source, float pitch) override;
		void setSourceLooping(std::uint32_t source, bool looping) override;
		void setSourceRelative(std::uint32_t source, bool relative) override;
		void setSourcePosition(std::uint32_t source, const Vector3f& position) override;
		void setSourceLowPass(std::uint32_t source, float value) override;
		std::int32_t sourceSampleOffset(std::uint32_t source) const override;
		void setSourceSampleOffset(std::uint32_t source, std::int32_t offset) override;
		void playSource(std::uint32_t source) override;
		void pauseSource(std::uint32_t source) override;
		void stopSource(std::uint32_t source) override;
		bool isSourcePlaying(std::uint32_t source) const override;
		void queueSourceBuffer(std::uint32_t source, std::uint32_t bufferId) override;
		std::int32_t sourceProcessedBuffers(std::uint32_t source) const override;
		void unqueueSourceBuffers(std::uint32_t source, std::int32_t count, std::uint32_t* bufferIds) override;

		void pauseDevice() override;
		void resumeDevice() override;

		/** Checks ALC_CONNECTED every 31st call; on a lost device reopens it when possible, otherwise stops every player. */
		void checkDeviceConnection();

		/** Whether the OpenAL in use can reopen a lost device (ALC_SOFT_reopen_device). */
		bool canReopenDevice() const noexcept { return _reopenDevice != nullptr; }
		/** The OpenAL device handle; null when invalid. */
		ALCdevice* alcDevice() const noexcept { return _device; }

	private:
		using ReopenDeviceFunction = ALCboolean (*)(ALCdevice* device, const ALCchar* deviceName, const ALCint* attributes);

		void Init(ALCdevice* device, const ALCint* contextAttributes);
		void logDeviceInfo();
		/** Reads ALC_FREQUENCY; keeps the current rate unless the answer lies in 44100..192000. */
		void updateOutputFrequency();

		ALCdevice* _device;
		ALCcontext* _context;
		std::uint32_t _sources[MaxSources];
		std::int32_t _outputFrequency;
		const char* _deviceName;
		std::uint32_t _filters[MaxSources];
		ReopenDeviceFunction _reopenDevice;
		std::int32_t _connectionCountdown;
		bool _disconnected;
		bool _hasSources;
	};
}
