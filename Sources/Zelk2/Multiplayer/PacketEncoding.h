#pragma once

// The number encodings of the level packets beside the plain integers: positions and speeds as
// fixed-point values of 1/512, small factors (gain, pitch, scale) as halves, debris speeds as
// hundredths. Both ends of the wire use these, so their exact results are part of the protocol.

#include "Vorn/Base/Math.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace Zelk2::Multiplayer
{
	namespace Implementation
	{
		/** `value` × `scale` truncated toward zero into `T`; NaN gives 0 and values beyond `T` its nearest end. */
		template<class T>
		constexpr T scaledTruncated(float value, float scale) noexcept
		{
			static_assert(std::is_signed_v<T> && std::is_integral_v<T>);
			// Converting a float outside the integer's range is undefined, and a peer may send any float.
			const double scaled = double(value) * double(scale);
			if (!(scaled == scaled)) {
				return 0;
			}
			if (scaled <= double(std::numeric_limits<T>::min())) {
				return std::numeric_limits<T>::min();
			}
			if (scaled >= double(std::numeric_limits<T>::max())) {
				return std::numeric_limits<T>::max();
			}
			return T(scaled);
		}
	}

	/** A position or speed in fixed-point 1/512 units (int32 for positions, int16 for speeds and forces). */
	template<class T = std::int32_t>
	constexpr T ToFixed512(float value) noexcept
	{
		return Implementation::scaledTruncated<T>(value, 512.0f);
	}

	template<class T>
	constexpr float FromFixed512(T value) noexcept
	{
		return float(value) * (1.0f / 512.0f);
	}

	/** A pixel coordinate or a time in frames as whole units, truncated toward zero; sent as a var-int32. */
	constexpr std::int32_t ToWhole(float value) noexcept
	{
		return Implementation::scaledTruncated<std::int32_t>(value, 1.0f);
	}

	/** A value in hundredths, truncated toward zero; sent as a var-int32. */
	constexpr std::int32_t ToCenti(float value) noexcept
	{
		return Implementation::scaledTruncated<std::int32_t>(value, 100.0f);
	}

	constexpr float FromCenti(std::int32_t value) noexcept
	{
		return float(value) * 0.01f;
	}

	/** A half as the sender packs it (Vorn::Float32ToFloat16: nearest, too large becomes 0x7C00). */
	inline std::uint16_t ToHalf(float value) noexcept
	{
		return Vorn::Float32ToFloat16(value);
	}

	/**
		An angle in radians as 65535ths of a turn: brought into [0, 2π) (2π added to a negative angle),
		then scaled and truncated, so −π/2 gives 49151. An angle that is not finite gives 0.
	*/
	inline std::uint16_t ToAngle16(float radians) noexcept
	{
		constexpr double TwoPi = 6.283185307179586;
		// Beyond a turn the product would not fit 16 bits; fmod() would return an angle within the turn as
		// it is, so only the others pay for it (each actor's angle goes out with every update).
		double angle = double(radians);
		if (!(angle >= 0.0 && angle < TwoPi)) {
			angle = std::fmod(angle, TwoPi);
		}
		if (!(angle == angle)) {
			return 0;
		}
		if (angle < 0.0) {
			angle += TwoPi;
		}
		const double scaled = angle * (65535.0 / TwoPi);
		return (scaled < 65535.0 ? std::uint16_t(scaled) : std::uint16_t(65535));
	}

	/** An angle of 65535ths of a turn in radians, as a receiver reads ToAngle16()'s value. */
	constexpr float FromAngle16(std::uint16_t value) noexcept
	{
		return float(value) * float(6.283185307179586 / 65535.0);
	}

	/** A light record's near radius: its top bit says that the light's extent follows it. */
	constexpr std::uint16_t LightHasExtent = 0x8000;
	/** The renderer types an actor record may name (0 to 4); any other value names none. */
	constexpr std::uint8_t MaxRendererType = 4;

	/**
		A half of the sound gains and pitches: the float's bits with 4096 added (the 13 mantissa bits that
		are dropped round half up), the sign kept. Float exponents above 143 saturate to 0x7FFF (0xFFFF
		when negative), so that an infinity or a not-a-number sends the largest half; above 112 they
		make a normal half, 102 to 112 a subnormal rounded half up, anything smaller a signed zero.
	*/
	constexpr std::uint16_t FloatToHalf(float value) noexcept
	{
		const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
		const std::uint16_t sign = std::uint16_t((bits >> 16) & 0x8000u);
		// Rounded on the magnitude, whose exponent the carry may raise by one; 255 + 1 stays above 143.
		const std::uint32_t rounded = (bits & 0x7FFFFFFFu) + 0x1000u;
		const std::uint32_t exponent = rounded >> 23;
		const std::uint32_t mantissa = rounded & 0x007FFFFFu;
		if (exponent > 143) {
			return std::uint16_t(sign | 0x7FFFu);
		}
		if (exponent > 112) {
			return std::uint16_t(sign | ((exponent - 112) << 10) | (mantissa >> 13));
		}
		if (exponent > 101) {
			// The implicit bit with the added 4096 taken back, shifted to units of 2^-24 and rounded half up.
			return std::uint16_t(sign | ((((0x007FF000u + mantissa) >> (125 - exponent)) + 1) >> 1));
		}
		return sign;
	}

	/**
		A half as the receiver reads it: subnormals expanded, and the exponent field 31 read as any
		other exponent (65536 × (1 + mantissa / 1024)), so that no packet can hand out an infinity or a
		not-a-number; 0x7FFF is the largest value, 131008.
	*/
	constexpr float HalfToFloat(std::uint16_t bits) noexcept
	{
		const std::uint32_t sign = std::uint32_t(bits & 0x8000u) << 16;
		const std::uint32_t exponent = (bits >> 10) & 0x1Fu;
		const std::uint32_t mantissa = bits & 0x3FFu;
		if (exponent == 0) {
			// mantissa × 2^-24 is exact in a float.
			const float magnitude = float(mantissa) * 0x1p-24f;
			return (sign != 0 ? -magnitude : magnitude);
		}
		// The half's bias is 15, the float's 127; exponent 31 lands on 143, an ordinary float exponent.
		return std::bit_cast<float>(sign | ((exponent + 112u) << 23) | (mantissa << 13));
	}
}
