#pragma once

namespace Zelk2::Actors
{
	/** One light an actor emits in a frame, in level pixels; the lighting pass draws them. */
	struct LightEmitter
	{
		float PosX;
		float PosY;
		float Intensity;
		float Brightness;
		float RadiusNear;
		float RadiusFar;
		/** 0 for a round light; otherwise the width of a ring. */
		float RingRadius;
	};
}
