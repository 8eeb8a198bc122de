#pragma once

// The state record of the hunters that circle an anchor and glide at a target (the rapier, the
// raven): anchor, target, glide, phase and attack time as floats, then the attacking byte. One
// reader refuses the record of both the same way: the four coordinates must lie within the level's
// reach, every float must be a number, and the byte must be 0 or 1.

#include "Shared/IO/Stream.h"
#include "Vorn/Primitives/Vector2.h"

#include <cmath>
#include <cstdint>

namespace Zelk2::Actors::Enemies
{
	/** The flight fields of one enemy, by reference: written from them, read into them. */
	struct FlightFields
	{
		Vorn::Vector2f& Anchor;
		Vorn::Vector2f& Target;
		Vorn::Vector2f& Glide;
		float& Phase;
		float& AttackTime;
		bool& Attacking;
	};

	inline void WriteFlightRecord(Haxel::IO::Stream& dest, const FlightFields& fields)
	{
		for (float value : {fields.Anchor.X, fields.Anchor.Y, fields.Target.X, fields.Target.Y, fields.Glide.X, fields.Glide.Y, fields.Phase,
				 fields.AttackTime}) {
			dest.WriteValue<float>(value);
		}
		dest.WriteValue<std::uint8_t>(fields.Attacking ? 1 : 0);
	}

	/**
		Reads a record written by `WriteFlightRecord`. The floats are applied together only when the
		coordinates pass `isValidCoordinate` and all are numbers; the byte only when it is 0 or 1.
		False when anything was refused (the caller warns).
	*/
	inline bool ReadFlightRecord(Haxel::IO::Stream& src, const FlightFields& fields, bool (*isValidCoordinate)(float) noexcept)
	{
		float values[8];
		for (float& value : values) {
			value = src.ReadValue<float>();
		}
		const std::uint8_t attacking = src.ReadValue<std::uint8_t>();
		bool applied = true;
		for (std::int32_t i = 0; i < 4; i++) {
			applied = applied && isValidCoordinate(values[i]);
		}
		for (float value : values) {
			applied = applied && std::isfinite(value);
		}
		if (applied) {
			fields.Anchor = Vorn::Vector2f(values[0], values[1]);
			fields.Target = Vorn::Vector2f(values[2], values[3]);
			fields.Glide = Vorn::Vector2f(values[4], values[5]);
			fields.Phase = values[6];
			fields.AttackTime = values[7];
		}
		if (attacking > 1) {
			return false;
		}
		fields.Attacking = (attacking != 0);
		return applied;
	}
}
