#pragma once

// What the flying shots of the projectile weapons share: the fire function makes them hidden at the
// player, the first update runs there unseen, and the second places the shot at the gun spot and
// shows it, so that its picture and its light start at the gun.

#include "Zelk2/Actors/Weapons/ShotBase.h"

#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Zelk2::Actors::Weapons
{
	/**
		Not a class of its own for the type query: a projectile shot answers its own id, the shot
		base's and the actor's.
	*/
	class ProjectileShot : public ShotBase
	{
	public:
		ProjectileShot();
		~ProjectileShot() override;

		/** Where the shot is placed on its second update; set by the fire function. */
		Vorn::Vector2f _gunspotPos;
		/** Updates run so far. */
		std::int32_t _updateCount;

	protected:
		/** How a shot reaches the gun spot on its second update. */
		enum class Placing
		{
			/** Put there without a test. */
			Untested,
			/** Moved there when the level finds the place free; it stays where it is otherwise. */
			Tested,
		};

		/**
			The end of every update: counts it, and on the second one places the shot at the gun spot
			(`params` for a tested move) and shows it.
		*/
		void CountUpdate(Placing placing, Tiles::TileCollisionParams& params);
		/** No light and no picture before the shot is at the gun. */
		bool IsShown() const noexcept
		{
			return _updateCount > 1;
		}
		/** Blends the renderer additively (source alpha, one) unless it does so already. */
		void SetAdditiveBlending();
		/** Explosion `type` at the position one step ahead, two layers above the shot. */
		void CreatePerishExplosion(std::int32_t type);
		/** Appends one light at the shot's position. */
		void EmitLight(Haxel::Containers::SmallVectorImpl<LightEmitter>& lights, float intensity, float brightness, float radiusNear, float radiusFar);
	};
}
