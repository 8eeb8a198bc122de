/*
 * Turns version text into one comparable number by cutting it at its first two dots and reading
 * the digits that lead each part.
 */
#include "Vorn/Base/PackedVersion.h"

namespace Vorn
{
	namespace
	{
		/** The leading decimal digits of [begin, end), modulo 2^32 (the callers keep fewer bits). */
		std::uint32_t leadingNumber(const char* begin, const char* end) noexcept
		{
			std::uint32_t value = 0;
			for (const char* p = begin; p != end && *p >= '0' && *p <= '9'; p++) {
				value = value * 10u + std::uint32_t(*p - '0');
			}
			return value;
		}

		// Gives `end` when there is no dot, which ParseVersion takes to mean that no further part
		// follows.
		const char* findDot(const char* begin, const char* end) noexcept
		{
			const char* p = begin;
			while (p != end && *p != '.') {
				p++;
			}
			return p;
		}
	}

	std::uint64_t ParseVersion(Haxel::Containers::StringView text) noexcept
	{
		if (text.empty()) {
			return 0;
		}
		const char* begin = text.data();
		const char* end = begin + text.size();

		const char* firstDot = findDot(begin, end);
		const std::uint16_t major = std::uint16_t(leadingNumber(begin, firstDot));
		if (firstDot == end) {
			return PackVersion(major, 0, 0);
		}

		const char* secondDot = findDot(firstDot + 1, end);
		const std::uint16_t minor = std::uint16_t(leadingNumber(firstDot + 1, secondDot));
		if (secondDot == end) {
			return PackVersion(major, minor, 0);
		}

		const char* patchBegin = secondDot + 1;
		const std::uint32_t patch = (patchBegin != end && *patchBegin == 'r') ? ReleaseCandidatePatch : leadingNumber(patchBegin, end);
		return PackVersion(major, minor, patch);
	}
}
