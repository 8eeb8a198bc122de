#pragma once

#include "Vorn/Audio/IAudioDevice.h"
#include "Vorn/Base/TimeStamp.h"
#include "Vorn/Threading/Thread.h"

#include "Shared/Containers/SmallVector.h"

#include <pthread.h>

namespace Vorn
{
	/**
		What every real audio device shares: the bookkeeping of free sources and of the players that
		hold one, the rate-limited report of exhausted sources, the check for a mixer that stopped
		advancing, the hold counter and the "Audio decoding" thread.

		A derived device fills `_freeSources` with its source names (handed out from the back) and
		implements the source and buffer operations.
	*/
	class AudioDeviceBase : public IAudioDevice
	{
	public:
		/** The name the decoding thread gives itself. */
		static constexpr const char* DecodingThreadName = "Audio decoding";
		/** Seconds between two warnings about exhausted sources. */
		static constexpr float NoSourceReportInterval = 5.0f;
		/** Seconds without any advancing source, all sources held, before every player is stopped. */
		static constexpr float StallTimeout = 5.0f;

		AudioDeviceBase();
		/** Stops the decoding thread (queued requests go back to Idle) and joins it. */
		~AudioDeviceBase() override;

		float gain() const override { return _gain; }
		void setGain(float gain) override { _gain = gain; }

		std::uint32_t maxNumPlayers() const override { return std::uint32_t(_players.size() + _freeSources.size()); }
		std::uint32_t numPlayers() const override { return std::uint32_t(_players.size()); }
		const IAudioPlayer* player(std::uint32_t index) const override;
		IAudioPlayer* player(std::uint32_t index) override;

		void stopPlayers() override;
		void pausePlayers() override;
		void stopPlayers(PlayerType playerType) override;
		void pausePlayers(PlayerType playerType) override;
		void haltPlayers() override;
		void resumePlayers() override;

		std::uint32_t nextAvailableSource(IAudioPlayer* player) override;
		void freeSource(IAudioPlayer* player) override;
		/** Lets every held player check its state (last to first), then looks for stalled sources. */
		void updatePlayers() override;

		bool enqueueForDecoding(std::shared_ptr<AudioStreamDecodeRequest>& request) override;
		void cancelDecoding(std::shared_ptr<AudioStreamDecodeRequest>& request) override;

		std::int32_t reservedQuery() const override { return 0; }

		const Vector3f& listenerPosition() const override { return _listenerPosition; }
		void updateListener(const Vector3f& position, const Vector3f& velocity) override;
		void setOutputFrequency(std::int32_t) override {}

		void beginHold() override;
		void endHold() override;

		/** Counts one failed source request; warns at most once per NoSourceReportInterval with the count of the silent ones. */
		void reportNoAvailableSources();
		/**
			Every 16th call while no source is free: when the playing players' sample offsets have not
			changed for StallTimeout seconds, warns and stops every player.
		*/
		void checkForStalledSources();

		/** The nesting depth of beginHold(). */
		std::int32_t holdCount() const noexcept { return _holdCount; }

	protected:
		/** Called when the hold count goes from 0 to 1. */
		virtual void onFirstHold() {}
		/** Called when the hold count returns to 0. */
		virtual void onLastHold() {}

		/** Ends the decoding thread once; later calls do nothing. */
		void stopDecodingThread();

		float _gain;
		Vector3f _listenerPosition;
		Haxel::Containers::SmallVector<std::uint32_t, 16> _freeSources;
		Haxel::Containers::SmallVector<IAudioPlayer*, 16> _players;
		TimeStamp _stallWatchTime;
		std::int64_t _stallWatchSum;
		std::int32_t _stallCountdown;
		std::int32_t _holdCount;
		TimeStamp _lastReportTime;
		std::int32_t _unreportedAttempts;

	private:
		static void DecodingThreadFunction(void* device);
		void decodingLoop();

		Thread _decodingThread;
		pthread_mutex_t _mutex;
		pthread_cond_t _workCondition;
		pthread_cond_t _doneCondition;
		Haxel::Containers::SmallVector<std::shared_ptr<AudioStreamDecodeRequest>, 4> _decodeQueue;
		std::shared_ptr<AudioStreamDecodeRequest> _currentRequest;
		bool _threadStarted;
		bool _quit;
	};
}
