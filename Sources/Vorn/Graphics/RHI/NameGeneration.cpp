/*
 * Keeps a count of name changes that starts at 1 and skips 0 when it wraps.
 */
#include "Vorn/Graphics/RHI/NameGeneration.h"

namespace Vorn::RHI
{
	namespace
	{
		std::uint32_t generation = 1;
	}

	std::uint32_t NameGeneration::Get() noexcept
	{
		return generation;
	}

	void NameGeneration::Advance() noexcept
	{
		generation++;
		if (generation == 0) {
			generation = 1;
		}
	}
}
