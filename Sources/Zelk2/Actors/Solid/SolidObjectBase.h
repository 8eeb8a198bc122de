#pragma once

// The base of every actor others stand on and bump into as if it were ground: push boxes, crates and
// barrels, moving platforms, pinball parts, monitors and the bird cage. It marks the actor solid for
// the level's free-space test, lets players push it sideways, and carries the players standing on it
// while it is pushed.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Solid
{
	/**
		Never made by itself: its classes derive from it. The rider link is each player's
		`_carryingObject`; this class sets it to itself and clears it, and clears every link to itself
		before it is destroyed, so that no player keeps a link to an object that is gone. Main thread.
	*/
	class SolidObjectBase : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::SolidObjectBase, ActorBase)

		/** Adds the solid bits (blocked by solids, solid, box-only collisions, solids from above only while falling). */
		SolidObjectBase();
		/** Releases every rider. */
		~SolidObjectBase() override;

		/** The standard step, then the push: counting down, moving, and carrying or releasing the riders. */
		void OnUpdate(float timeMult) override;

		/**
			Tries to move the object sideways by `speed` × `timeMult`, climbing 2 × `timeMult` pixels when
			the way is blocked by a step or slope; true when it moved. Called by the object's own update and
			by a player that starts pushing it.
		*/
		bool Push(float timeMult, float speed);

		/** Solid only to what moves downwards onto it. */
		bool _isOneWay;
		/** Players may push it. */
		bool _isPushable;
		/** Horizontal push speed in pixels per frame; negative to the left. */
		float _pushSpeed;
		/** While above 0 the object goes on moving at `_pushSpeed`; a pushing player keeps it at 6. */
		float _pushTime;

	protected:
		/** Clears the rider link of every player carried by this object. */
		void ReleaseRiders();
		/** Sets or clears `player`'s rider link; either way a swinging-vine hold of that player ends. */
		static void SetCarrier(Player& player, ActorBase* carrier);

	private:
		/** Moves the riders by the push (`dx`, `dy`) and takes on players that stepped onto the object. */
		void CarryRiders(float timeMult, float dx, float dy);
	};
}
