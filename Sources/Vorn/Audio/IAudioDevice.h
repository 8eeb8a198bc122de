#pragma once

// The engine's audio device: every OpenAL operation of the engine goes through it. Players never
// call OpenAL themselves; they reach the registered device through the service locator, which
// answers a null device (doing nothing) when audio is off. Everything runs on the main thread
// except the stream decoding that the device does on its "Audio decoding" thread.

#include "Vorn/Audio/AudioDecodeRequest.h"
#include "Vorn/Primitives/Vector3.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class IAudioPlayer;

	class IAudioDevice
	{
	public:
		/** Sample layout of a buffer upload; other values upload as Mono8. */
		enum class BufferFormat : std::int32_t
		{
			Mono8 = 0,
			Stereo8 = 1,
			Mono16 = 2,
			Stereo16 = 3,
		};

		/** What a buffer is for; the OpenAL device ignores it. */
		enum class BufferUsage : std::int32_t
		{
			Static = 0,
			Stream = 1,
		};

		enum class PlayerType : std::int32_t
		{
			Buffer = 0,
			Stream = 1,
		};

		/** The source name that means "no source". */
		static constexpr std::uint32_t UnavailableSource = 0xFFFFFFFFu;
		/** The size of the device's source pool. */
		static constexpr std::uint32_t MaxSources = 64;

		IAudioDevice() = default;
		IAudioDevice(const IAudioDevice&) = delete;
		IAudioDevice& operator=(const IAudioDevice&) = delete;

		/** False when no output device could be opened; such a device plays nothing, ever. */
		virtual bool isValid() const = 0;
		/** The output device's name; null without one. */
		virtual const char* name() const = 0;

		virtual ~IAudioDevice() = default;

		/** Listener (master) gain. */
		virtual float gain() const = 0;
		virtual void setGain(float gain) = 0;

		/** Players holding a source plus free sources. */
		virtual std::uint32_t maxNumPlayers() const = 0;
		/** Players holding a source. */
		virtual std::uint32_t numPlayers() const = 0;
		/** The held player at `index` (in the order they got their source); null past the end. */
		virtual const IAudioPlayer* player(std::uint32_t index) const = 0;
		virtual IAudioPlayer* player(std::uint32_t index) = 0;

		/** Stops every player, last to first. */
		virtual void stopPlayers() = 0;
		/** Pauses every player, first to last. */
		virtual void pausePlayers() = 0;
		virtual void stopPlayers(PlayerType playerType) = 0;
		virtual void pausePlayers(PlayerType playerType) = 0;
		/** Same effect as pausePlayers(). */
		virtual void haltPlayers() = 0;
		/** Plays every held player again, first to last. */
		virtual void resumePlayers() = 0;

		/** Hands a free source to `player` and records it as held; UnavailableSource when none is free. */
		virtual std::uint32_t nextAvailableSource(IAudioPlayer* player) = 0;
		/** Takes the player's source back (it is handed out next) and forgets the player. */
		virtual void freeSource(IAudioPlayer* player) = 0;
		/** Once per frame, from the run loop. */
		virtual void updatePlayers() = 0;

		/** Queues a request (state already Queued) for the decoding thread, starting it first when needed. */
		virtual bool enqueueForDecoding(std::shared_ptr<AudioStreamDecodeRequest>& request) = 0;
		/** Takes a request out of the queue (state Idle), or waits until the thread finished decoding it. */
		virtual void cancelDecoding(std::shared_ptr<AudioStreamDecodeRequest>& request) = 0;

		/** Unused slot; answers 0. */
		virtual std::int32_t reservedQuery() const = 0;

		/** The position last given to updateListener(), in game coordinates. */
		virtual const Vector3f& listenerPosition() const = 0;
		virtual void updateListener(const Vector3f& position, const Vector3f& velocity) = 0;
		/** Mixing rate in Hz. */
		virtual std::int32_t outputFrequency() const = 0;

		/**
			Asks for a mixing rate of `frequency` Hz. The devices keep the rate they opened with: the
			request is accepted and has no effect (outputFrequency() still tells the rate in use).
		*/
		virtual void setOutputFrequency(std::int32_t frequency) = 0;

		/** A new buffer name; 0 on failure. */
		virtual std::uint32_t createBuffer(BufferUsage usage) = 0;
		virtual void deleteBuffer(std::uint32_t bufferId) = 0;
		[[nodiscard]] virtual bool uploadBuffer(std::uint32_t bufferId, BufferFormat format, const void* data, std::int32_t bytes, std::int32_t frequency) = 0;

		/** Attaches one buffer to the source; 0 detaches every buffer. */
		virtual void setSourceBuffer(std::uint32_t source, std::uint32_t bufferId) = 0;
		virtual void setSourceGain(std::uint32_t source, float gain) = 0;
		virtual void setSourcePitch(std::uint32_t source, float pitch) = 0;
		virtual void setSourceLooping(std::uint32_t source, bool looping) = 0;
		virtual void setSourceRelative(std::uint32_t source, bool relative) = 0;
		/** The OpenAL position, unscaled. */
		virtual void setSourcePosition(std::uint32_t source, const Vector3f& position) = 0;
		/** High-frequency gain of the source's low-pass filter; 1.0 and above removes the filter. */
		virtual void setSourceLowPass(std::uint32_t source, float value) = 0;
		/** 0 when the query fails. */
		virtual std::int32_t sourceSampleOffset(std::uint32_t source) const = 0;
		virtual void setSourceSampleOffset(std::uint32_t source, std::int32_t offset) = 0;
		virtual void playSource(std::uint32_t source) = 0;
		virtual void pauseSource(std::uint32_t source) = 0;
		virtual void stopSource(std::uint32_t source) = 0;
		/** A failed query counts as stopped. */
		virtual bool isSourcePlaying(std::uint32_t source) const = 0;
		virtual void queueSourceBuffer(std::uint32_t source, std::uint32_t bufferId) = 0;
		virtual std::int32_t sourceProcessedBuffers(std::uint32_t source) const = 0;
		/** Unqueues at most 8 processed buffers; their names (0 where unqueuing failed) go to `bufferIds`. */
		virtual void unqueueSourceBuffers(std::uint32_t source, std::int32_t count, std::uint32_t* bufferIds) = 0;

		/** Nested brackets around resource loading; the outermost pair calls the device's hooks. */
		virtual void beginHold() = 0;
		virtual void endHold() = 0;

		/** While the application is suspended. */
		virtual void pauseDevice() = 0;
		virtual void resumeDevice() = 0;
	};
}
