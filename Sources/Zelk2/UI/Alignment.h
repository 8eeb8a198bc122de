#pragma once

#include "Shared/Base/Flags.h"

#include <cstdint>

namespace Zelk2::UI
{
	/**
		Where the point given to a draw lies on what is drawn: bits 0-1 the horizontal edge (left,
		centre or right), bits 2-3 the vertical one (top, middle or bottom). Centre is 0 in both.
	*/
	enum class Alignment : std::int32_t
	{
		Center = 0x00,
		Left = 0x01,
		Right = 0x02,
		HorizontalMask = 0x03,

		Top = 0x04,
		Bottom = 0x08,
		VerticalMask = 0x0C,

		TopLeft = Top | Left,
		TopRight = Top | Right,
		BottomLeft = Bottom | Left,
		BottomRight = Bottom | Right,
	};

	HX_ENUM_FLAGS(Alignment)

	/** The horizontal part of `alignment`: Center, Left or Right. */
	constexpr Alignment HorizontalPart(Alignment alignment) noexcept
	{
		return alignment & Alignment::HorizontalMask;
	}
	/** The vertical part of `alignment`: Center, Top or Bottom. */
	constexpr Alignment VerticalPart(Alignment alignment) noexcept
	{
		return alignment & Alignment::VerticalMask;
	}
}
