#pragma once

// The render core's words for how a draw blends and what primitives it draws. Like BufferFlags.h,
// the numbers are OpenGL's enumerants, which materials and geometries store and the OpenGL backend
// takes as they are; neither build includes a graphics API header for them.

#include <cstdint>

namespace Vorn::RHI
{
	/** Source and destination factors of blending. */
	namespace BlendFactor
	{
		inline constexpr std::uint32_t Zero = 0;
		inline constexpr std::uint32_t One = 1;
		inline constexpr std::uint32_t SrcColor = 0x0300;
		inline constexpr std::uint32_t OneMinusSrcColor = 0x0301;
		inline constexpr std::uint32_t SrcAlpha = 0x0302;
		inline constexpr std::uint32_t OneMinusSrcAlpha = 0x0303;
		inline constexpr std::uint32_t DstAlpha = 0x0304;
		inline constexpr std::uint32_t OneMinusDstAlpha = 0x0305;
		inline constexpr std::uint32_t DstColor = 0x0306;
		inline constexpr std::uint32_t OneMinusDstColor = 0x0307;
		inline constexpr std::uint32_t SrcAlphaSaturate = 0x0308;
		inline constexpr std::uint32_t ConstantColor = 0x8001;
		inline constexpr std::uint32_t OneMinusConstantColor = 0x8002;
		inline constexpr std::uint32_t ConstantAlpha = 0x8003;
		inline constexpr std::uint32_t OneMinusConstantAlpha = 0x8004;
	}

	/** What the vertices of a draw make. */
	namespace PrimitiveType
	{
		inline constexpr std::uint32_t Points = 0;
		inline constexpr std::uint32_t Lines = 1;
		inline constexpr std::uint32_t LineLoop = 2;
		inline constexpr std::uint32_t LineStrip = 3;
		inline constexpr std::uint32_t Triangles = 4;
		inline constexpr std::uint32_t TriangleStrip = 5;
		inline constexpr std::uint32_t TriangleFan = 6;
	}
}
