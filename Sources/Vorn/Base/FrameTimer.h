#pragma once

#include "Vorn/Base/TimeStamp.h"

#include <atomic>
#include <cstdint>

namespace Vorn
{
	/**
		Measures frames for the run loop: the last frame's duration, the frame count, frames per
		second averaged over a short and a long window, and the time-step factor that the game
		multiplies into every per-frame movement so that it runs at the same speed at any frame rate
		(1.0 at a nominal 60 frames per second). Main thread only, but for the last frame's duration,
		which a server's announcements read as its load on threads of their own.
	*/
	class FrameTimer
	{
	public:
		/** Nominal frame duration the time-step factor is relative to (1/60 s). */
		static constexpr float NominalFrameDuration = 1.0f / 60.0f;
		/** The largest per-frame ratio that enters the factor, so one long stall cannot fling objects. */
		static constexpr float MaxTimeStepRatio = 2.5f;

		/**
			`averageInterval`: seconds of the short averaging window; `logInterval`: seconds of the
			long one. A window of 0 or less is never evaluated.
		*/
		FrameTimer(float averageInterval, float logInterval) noexcept;

		/** Called once per frame by the run loop. */
		void AddFrame() noexcept;

		/** Marks the start of a suspension; the time until Resume() is left out of all measurements. */
		void Suspend() noexcept;
		/** Shifts the current frame and both windows by the time since Suspend(). */
		void Resume() noexcept;

		/** Duration of the last frame in seconds. Any thread. */
		float GetLastFrameDuration() const noexcept { return _frameDuration.load(std::memory_order_relaxed); }
		/** When the last AddFrame() ran: the start of the frame in progress. */
		TimeStamp GetLastFrameStart() const noexcept { return _lastFrame; }
		/** Frames since start. */
		std::uint32_t GetFrameCount() const noexcept { return _totalFrames; }
		/** Frames per second of the last finished window (0 until the first one finishes). */
		float GetAverageFps() const noexcept { return _averageFps; }
		/** Mean of this frame's clamped duration ratio and the three factors before it. */
		float GetTimeStepFactor() const noexcept { return _timeStepFactor; }

	private:
		float _averageInterval;
		float _logInterval;
		TimeStamp _lastFrame;
		std::atomic<float> _frameDuration;
		TimeStamp _suspensionStart;
		std::uint32_t _totalFrames;
		std::uint32_t _averageFrames;
		std::uint32_t _logFrames;
		TimeStamp _lastAverageUpdate;
		TimeStamp _lastLogUpdate;
		float _averageFps;
		float _timeStepFactor;
		float _previousFactors[2];
	};
}
