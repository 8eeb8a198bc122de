#include "Zelk2/Multiplayer/LogBudget.h"

#include "Shared/Base/Log.h"

namespace Zelk2::Multiplayer
{
	LogBudget::LogBudget(std::uint32_t burst, float linesPerSecond) noexcept
		: _burst(burst), _linesPerSecond(linesPerSecond), _available(float(burst)), _lastRefill(Vorn::TimeStamp::Now()), _heldBack(0)
	{
	}

	bool LogBudget::TryTake()
	{
		std::uint64_t heldBack;
		{
			Vorn::SpinLock::Guard guard(_lock);
			const Vorn::TimeStamp now = Vorn::TimeStamp::Now();
			if (now > _lastRefill) {
				const float refill = (now - _lastRefill).Seconds() * _linesPerSecond;
				_available = (_available + refill < float(_burst) ? _available + refill : float(_burst));
				_lastRefill = now;
			}
			if (_available < 1.0f) {
				_heldBack++;
				return false;
			}
			_available -= 1.0f;
			heldBack = _heldBack;
			_heldBack = 0;
		}
		if (heldBack > 0) {
			LOGW("{} lines about peers were not logged: they came faster than the log takes them", heldBack);
		}
		return true;
	}
}
