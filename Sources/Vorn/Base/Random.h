#pragma once

#include "Vorn/Base/Uuid.h"
#include "Shared/Containers/ArrayView.h"

#include <cstdint>
#include <utility>

namespace Vorn
{
	/**
		PCG32 (XSH-RR): 64-bit LCG state, 32-bit output. Sequences repeat exactly for the same
		Initialize() arguments, which replays and the multiplayer spawn logic rely on.
		Not thread-safe: a thread other than the main one uses its own generator.
	*/
	class RandomGenerator
	{
	public:
		static constexpr std::uint64_t Multiplier = 0x5851f42d4c957f2dULL;
		static constexpr std::uint64_t DefaultInitState = 0x853c49e6748fea9bULL;
		static constexpr std::uint64_t DefaultInitSequence = 0xda3e39cb94b95bdbULL;

		/** Seeded with the published defaults. */
		RandomGenerator() noexcept { Initialize(DefaultInitState, DefaultInitSequence); }
		RandomGenerator(std::uint64_t initState, std::uint64_t initSequence) noexcept { Initialize(initState, initSequence); }

		/** Restarts the generator; `initSequence` picks one of 2^63 independent streams. */
		void Initialize(std::uint64_t initState, std::uint64_t initSequence) noexcept
		{
			_state = 0;
			_increment = (initSequence << 1) | 1u;
			Step();
			_state += initState;
			Step();
		}

		/** Next raw 32-bit output. */
		std::uint32_t Next() noexcept { return Step(); }

		/** Uniform in [min, max) without modulo bias; min == max gives min and draws nothing. Needs min <= max. */
		std::uint32_t Next(std::uint32_t min, std::uint32_t max) noexcept
		{
			if (min == max) {
				return min;
			}
			return min + Bounded(max - min);
		}

		/** Uniform in [0, 1]; the 128 largest outputs round to exactly 1.0. */
		float NextFloat() noexcept;
		/** (max - min) * NextFloat() + min in single precision. */
		float NextFloatRange(float min, float max) noexcept;
		/** Like NextFloatRange() without the double-precision scaling; may differ in the last bit. */
		float FastFloatRange(float min, float max) noexcept;
		/** The lowest bit of one output. */
		bool NextBool() noexcept { return (Step() & 1u) != 0; }

		/** A version-7 UUID for the current system time, drawing two outputs. */
		Uuid NextUuid() noexcept;
		/**
			A version-7 UUID for a given time in microseconds since the Unix epoch: bytes 0-7 hold
			(milliseconds << 16) | 0x7000 | microseconds-within-the-millisecond little-endian, bytes
			8-15 two outputs, byte 8 carrying the variant bits 10.
		*/
		Uuid NextUuid(std::uint64_t unixMicroseconds) noexcept;

		/** Fisher-Yates from the back: n - 1 bounded draws for n elements, none for fewer than two. */
		template<class T>
		void Shuffle(Haxel::Containers::ArrayView<T> items) noexcept
		{
			for (std::size_t i = items.size(); i >= 2; i--) {
				std::uint32_t j = Bounded(std::uint32_t(i));
				using std::swap;
				swap(items[i - 1], items[j]);
			}
		}

		/** The raw state words, for saving and comparing. */
		std::uint64_t GetState() const noexcept { return _state; }
		std::uint64_t GetIncrement() const noexcept { return _increment; }

	private:
		std::uint32_t Step() noexcept
		{
			const std::uint64_t old = _state;
			_state = old * Multiplier + _increment;
			const std::uint32_t xorshifted = std::uint32_t(((old >> 18) ^ old) >> 27);
			const std::uint32_t rot = std::uint32_t(old >> 59);
			return (xorshifted >> rot) | (xorshifted << ((0u - rot) & 31u));
		}

		/** Uniform in [0, bound), bound > 0: rejects the lowest (2^32 mod bound) outputs. */
		std::uint32_t Bounded(std::uint32_t bound) noexcept
		{
			const std::uint32_t threshold = (0u - bound) % bound;
			for (;;) {
				const std::uint32_t r = Step();
				if (r >= threshold) {
					return r % bound;
				}
			}
		}

		std::uint64_t _state;
		std::uint64_t _increment;
	};

	/**
		The shared generator of the main thread, created on first use (thread-safe) and seeded from
		the system clock; application start-up seeds it again from its own time stamps.
	*/
	RandomGenerator& Random() noexcept;
}
