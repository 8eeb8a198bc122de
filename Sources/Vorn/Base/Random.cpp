#include "Vorn/Base/Random.h"

#include <chrono>

namespace Vorn
{
	namespace
	{
		std::uint64_t unixMicrosecondsNow() noexcept
		{
			auto since = std::chrono::system_clock::now().time_since_epoch();
			return std::uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count()) / 1000u;
		}

		void storeLittleEndian(std::uint8_t* out, std::uint64_t value, int bytes) noexcept
		{
			for (int i = 0; i < bytes; i++) {
				out[i] = std::uint8_t(value >> (8 * i));
			}
		}

		/** The output scaled by 2^-32 in double precision, then rounded to float (so it can reach 1.0). */
		float unitFloat(std::uint32_t output) noexcept
		{
			// Exactly ldexp(output, -32): scaling by a power of two loses nothing here, and the
			// multiply stays inline where ldexp is a library call.
			return float(double(output) * 0x1p-32);
		}
	}

	float RandomGenerator::NextFloat() noexcept
	{
		return unitFloat(Step());
	}

	float RandomGenerator::NextFloatRange(float min, float max) noexcept
	{
		return (max - min) * NextFloat() + min;
	}

	float RandomGenerator::FastFloatRange(float min, float max) noexcept
	{
		constexpr float twoToMinus32 = 1.0f / 4294967296.0f;
		return float(Step()) * twoToMinus32 * (max - min) + min;
	}

	Uuid RandomGenerator::NextUuid() noexcept
	{
		return NextUuid(unixMicrosecondsNow());
	}

	Uuid RandomGenerator::NextUuid(std::uint64_t unixMicroseconds) noexcept
	{
		const std::uint64_t milliseconds = unixMicroseconds / 1000u;
		const std::uint64_t subMilliseconds = unixMicroseconds % 1000u;
		const std::uint32_t r1 = Step();
		const std::uint32_t r2 = Step();

		Uuid uuid;
		storeLittleEndian(uuid.Bytes, (milliseconds << 16) | 0x7000u | subMilliseconds, 8);
		storeLittleEndian(uuid.Bytes + 8, r1, 4);
		storeLittleEndian(uuid.Bytes + 12, r2, 4);
		uuid.Bytes[8] = std::uint8_t((r1 & 0x3Fu) | 0x80u);
		return uuid;
	}

	RandomGenerator& Random() noexcept
	{
		static RandomGenerator shared(RandomGenerator::DefaultInitState ^ unixMicrosecondsNow(), RandomGenerator::DefaultInitSequence);
		return shared;
	}
}
