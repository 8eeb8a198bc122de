#pragma once

#include <cstdint>

namespace Vorn::RHI
{
	/**
		Counts the times a backend object got a new name while it lived on (a program linked again, a
		texture given new immutable storage). The backends advance it where the name changes; whatever
		keeps such a name, like a material's sort hash, notes the count it was made at and makes it
		again once the count moved. The same in both builds. Main thread only.
	*/
	class NameGeneration
	{
	public:
		NameGeneration() = delete;

		/** The current count; never 0, so that a record noted at 0 is always stale. Read for every queued command. */
		static std::uint32_t Get() noexcept
		{
			return _generation;
		}
		/** A name changed under a live object. */
		static void Advance() noexcept
		{
			_generation++;
			if (_generation == 0) {
				_generation = 1;
			}
		}

	private:
		static inline std::uint32_t _generation = 1;
	};
}
