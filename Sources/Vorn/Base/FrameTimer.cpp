#include "Vorn/Base/FrameTimer.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	FrameTimer::FrameTimer(float averageInterval, float logInterval) noexcept
		: _averageInterval(averageInterval), _logInterval(logInterval), _lastFrame(), _frameDuration(0.0f), _suspensionStart(),
			_totalFrames(0), _averageFrames(0), _logFrames(0), _lastAverageUpdate(TimeStamp::Now()), _lastLogUpdate(),
			_averageFps(0.0f), _timeStepFactor(1.0f), _previousFactors{1.0f, 1.0f}
	{
	}

	void FrameTimer::AddFrame() noexcept
	{
		// The very first frame measures from the clock's origin, so it enters the factor clamped.
		const TimeStamp now = TimeStamp::Now();
		const float frameDuration = float(now.Ticks() - _lastFrame.Ticks()) / float(Clock::Get().GetFrequency());
		_frameDuration.store(frameDuration, std::memory_order_relaxed);
		_lastFrame = now;
		_totalFrames++;
		_averageFrames++;
		_logFrames++;

		// Averaging over the last factors smooths single hitches instead of letting one slow frame
		// teleport everything by its full length.
		float ratio = frameDuration / NominalFrameDuration;
		if (ratio > MaxTimeStepRatio) {
			ratio = MaxTimeStepRatio;
		}
		const float factor = (_previousFactors[1] + _previousFactors[0] + _timeStepFactor + ratio) * 0.25f;
		_previousFactors[1] = _previousFactors[0];
		_previousFactors[0] = _timeStepFactor;
		_timeStepFactor = factor;

		// Only the wall-clock fallback can run backwards; restart both windows rather than
		// divide by a wrapped difference.
		if (_lastFrame < _lastAverageUpdate || _lastFrame < _lastLogUpdate) {
			LOGW("Detected time discontinuity, resetting counters");
			_lastAverageUpdate = _lastFrame;
			_lastLogUpdate = _lastFrame;
		}

		const float frequency = float(Clock::Get().GetFrequency());
		if (_averageInterval > 0.0f) {
			const float seconds = float((_lastFrame - _lastAverageUpdate).Ticks()) / frequency;
			if (seconds > _averageInterval) {
				_averageFps = float(_averageFrames) / seconds;
				_averageFrames = 0;
				_lastAverageUpdate = _lastFrame;
			}
		}

		// Never in the frame that just closed the short window, so the two cannot both write.
		if (_logInterval > 0.0f && _averageFrames != 0) {
			const float seconds = float((_lastFrame - _lastLogUpdate).Ticks()) / frequency;
			if (seconds > _logInterval) {
				_averageFps = float(_logFrames) / seconds;
				_logFrames = 0;
				_lastLogUpdate = _lastFrame;
			}
		}
	}

	void FrameTimer::Suspend() noexcept
	{
		_suspensionStart = TimeStamp::Now();
	}

	void FrameTimer::Resume() noexcept
	{
		const TimeStamp suspended = TimeStamp::Now() - _suspensionStart;
		_lastFrame += suspended;
		_lastAverageUpdate += suspended;
		_lastLogUpdate += suspended;
	}
}
