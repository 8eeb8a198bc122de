#pragma once

#include "Vorn/Primitives/Vector2.h"

namespace Zelk2::Actors
{
	/**
		One light an actor emits in a frame, in level pixels: seven floats, all 0 when appended with
		emplace_back(). The lighting pass skips a light whose far radius is not above 0, or whose
		intensity and brightness are both not above 0.
	*/
	struct LightEmitter
	{
		Vorn::Vector2f Pos;
		/** 0 to 1. */
		float Intensity;
		/** Additive glow, 0 to 1. */
		float Brightness;
		/** The radius of the full-strength core. */
		float RadiusNear;
		/** The radius where the light ends. */
		float RadiusFar;
		/** 0 for a round light; above 0 the pass reaches this much farther (a ring). */
		float Extent;
	};
}
