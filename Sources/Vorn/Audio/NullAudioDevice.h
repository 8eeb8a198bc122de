/*
 * Lets code written against IAudioDevice run with no sound output behind it. Calls that change
 * something drop their arguments, and the queries give fixed answers that agree with one another:
 * no players, no sources, no buffers. Nothing is stored between calls, so they can come in any
 * order and any number of times without changing a later answer.
 */
#pragma once

#include "Vorn/Audio/IAudioDevice.h"

namespace Vorn
{
	/**
		The audio device in use while audio is off: every operation does nothing and answers false, 0
		or null, except name() ("NullAudioDevice"), gain() (1.0), nextAvailableSource() (no source)
		and listenerPosition() (zero).
	*/
	class NullAudioDevice final : public IAudioDevice
	{
	public:
		bool isValid() const override { return false; }
		const char* name() const override { return "NullAudioDevice"; }

		/* Stays at 1.0 after any setGain(): following setGain(0.5) with gain() still gives 1.0. */
		float gain() const override { return 1.0f; }
		void setGain(float) override {}

		/* The count of 0 agrees with player() answering null for every index, so a loop bounded by
		   it never runs. */
		std::uint32_t maxNumPlayers() const override { return 0; }
		std::uint32_t numPlayers() const override { return 0; }
		const IAudioPlayer* player(std::uint32_t) const override { return nullptr; }
		IAudioPlayer* player(std::uint32_t) override { return nullptr; }

		void stopPlayers() override {}
		void pausePlayers() override {}
		void stopPlayers(PlayerType) override {}
		void pausePlayers(PlayerType) override {}
		void haltPlayers() override {}
		void resumePlayers() override {}

		std::uint32_t nextAvailableSource(IAudioPlayer*) override { return UnavailableSource; }
		void freeSource(IAudioPlayer*) override {}
		void updatePlayers() override {}

		/* The request is neither kept nor changed; false is the only sign that no decoding will
		   follow. */
		bool enqueueForDecoding(std::shared_ptr<AudioStreamDecodeRequest>&) override { return false; }
		void cancelDecoding(std::shared_ptr<AudioStreamDecodeRequest>&) override {}

		std::int32_t reservedQuery() const override { return 0; }

		const Vector3f& listenerPosition() const override { return _zero; }
		void updateListener(const Vector3f&, const Vector3f&) override {}
		std::int32_t outputFrequency() const override { return 0; }

		void setOutputFrequency(std::int32_t) override {}

		std::uint32_t createBuffer(BufferUsage) override { return 0; }
		void deleteBuffer(std::uint32_t) override {}
		/* The data pointer is never read, so its value and the sizes do not matter here. */
		bool uploadBuffer(std::uint32_t, BufferFormat, const void*, std::int32_t, std::int32_t) override { return false; }

		void setSourceBuffer(std::uint32_t, std::uint32_t) override {}
		void setSourceGain(std::uint32_t, float) override {}
		void setSourcePitch(std::uint32_t, float) override {}
		void setSourceLooping(std::uint32_t, bool) override {}
		void setSourceRelative(std::uint32_t, bool) override {}
		void setSourcePosition(std::uint32_t, const Vector3f&) override {}
		void setSourceLowPass(std::uint32_t, float) override {}
		std::int32_t sourceSampleOffset(std::uint32_t) const override { return 0; }
		void setSourceSampleOffset(std::uint32_t, std::int32_t) override {}
		void playSource(std::uint32_t) override {}
		void pauseSource(std::uint32_t) override {}
		void stopSource(std::uint32_t) override {}
		bool isSourcePlaying(std::uint32_t) const override { return false; }
		void queueSourceBuffer(std::uint32_t, std::uint32_t) override {}
		std::int32_t sourceProcessedBuffers(std::uint32_t) const override { return 0; }
		/* Leaves the output array unwritten, which agrees with sourceProcessedBuffers() answering
		   0: a caller that unqueues only processed buffers expects no entry. */
		void unqueueSourceBuffers(std::uint32_t, std::int32_t, std::uint32_t*) override {}

		void beginHold() override {}
		void endHold() override {}

		void pauseDevice() override {}
		void resumeDevice() override {}

	private:
		/* A member because listenerPosition() returns a reference, which stays valid as long as
		   the device does. */
		Vector3f _zero;
	};
}
