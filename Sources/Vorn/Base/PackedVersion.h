#pragma once

#include "Shared/Containers/StringView.h"

#include <cstdint>

namespace Vorn
{
	/**
		A version as one unsigned 64-bit number: major in bits 48-63, minor in bits 32-47, patch in
		bits 0-31, so that comparing numbers compares major, then minor, then patch.
	*/
	constexpr std::uint64_t PackVersion(std::uint16_t major, std::uint16_t minor, std::uint32_t patch) noexcept
	{
		return (std::uint64_t(major) << 48) | (std::uint64_t(minor) << 32) | patch;
	}

	/** Patch value of a version whose third part starts with "r" (such as "3.9.r1"). */
	inline constexpr std::uint32_t ReleaseCandidatePatch = 0x0FFFFFFFu;

	/**
		Packs version text such as "3.9.0". Each dot-separated part counts the decimal digits at its
		start and ignores what follows them ("1.2beta" is 1.2); missing or empty parts are 0; major and
		minor keep their low 16 bits, the patch its low 32. Empty text gives 0.
	*/
	std::uint64_t ParseVersion(Haxel::Containers::StringView text) noexcept;
}
