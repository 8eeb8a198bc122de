/*
 * Atomic increments give concurrent callers distinct ids; relaxed order suffices, as no other data
 * depends on it.
 */
#include "Vorn/Base/Object.h"

#include <atomic>

namespace Vorn
{
	namespace
	{
		std::atomic<std::uint32_t> g_lastObjectId{0};
	}

	std::uint32_t Object::NextObjectId() noexcept
	{
		return g_lastObjectId.fetch_add(1, std::memory_order_relaxed) + 1;
	}
}
