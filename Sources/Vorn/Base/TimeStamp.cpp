/*
 * Takes readings of the shared Clock and turns tick counts into seconds by dividing by its
 * frequency.
 */
#include "Vorn/Base/TimeStamp.h"

#include "Shared/Base/Log.h"

namespace Vorn
{
	TimeStamp TimeStamp::Now() noexcept
	{
		return TimeStamp(Clock::Get().GetCounter());
	}

	float TimeStamp::SecondsSince(TimeStamp stamp) noexcept
	{
		const Clock& clock = Clock::Get();
		// Subtracting in whole ticks before converting to float keeps short spans precise at large
		// counter values.
		return float(clock.GetCounter() - stamp._counter) / float(clock.GetFrequency());
	}

	float TimeStamp::Seconds() const noexcept
	{
		return float(_counter) / float(Clock::Get().GetFrequency());
	}

	TimeStamp TimeStamp::operator-(const TimeStamp& other) const noexcept
	{
		HX_DEBUG_ASSERT(_counter >= other._counter);
		return TimeStamp(_counter - other._counter);
	}
}
