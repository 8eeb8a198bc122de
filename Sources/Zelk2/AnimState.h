#pragma once

#include <cstdint>

namespace Zelk2
{
	/**
		An animation of an actor's metadata by its state value. The common states are bit sets (walk,
		jump, fall and so on); class-specific transitions and animations use values from 0x40000000 up.
	*/
	enum class AnimState : std::uint32_t
	{
		Idle = 0,
	};
}
