#pragma once

// The render core's words for what a buffer is bound as, how it is used and how it is mapped.
// The numbers are OpenGL's enumerants, which the OpenGL backend takes as they are; the Vulkan
// backend reads them as plain codes. Neither build includes a graphics API header for them.

#include <cstdint>

namespace Vorn::RHI
{
	/** What a buffer is bound as; fixed for the buffer's life. */
	namespace BufferTarget
	{
		inline constexpr std::uint32_t Array = 0x8892;
		inline constexpr std::uint32_t ElementArray = 0x8893;
		inline constexpr std::uint32_t Uniform = 0x8A11;
	}

	/** How often the contents of mutable storage change. */
	namespace BufferUsage
	{
		inline constexpr std::uint32_t StreamDraw = 0x88E0;
		inline constexpr std::uint32_t StaticDraw = 0x88E4;
		inline constexpr std::uint32_t DynamicDraw = 0x88E8;
	}

	/** Access bits of a mapping (and of immutable storage). */
	namespace MapFlags
	{
		inline constexpr std::uint32_t Read = 0x0001;
		inline constexpr std::uint32_t Write = 0x0002;
		inline constexpr std::uint32_t InvalidateRange = 0x0004;
		inline constexpr std::uint32_t InvalidateBuffer = 0x0008;
		inline constexpr std::uint32_t FlushExplicit = 0x0010;
		inline constexpr std::uint32_t Unsynchronized = 0x0020;
		inline constexpr std::uint32_t Persistent = 0x0040;
		inline constexpr std::uint32_t Coherent = 0x0080;
	}
}
