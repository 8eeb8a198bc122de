#pragma once

// The placed explosive charge. This is its least form: what other actors read of a charge (who placed
// it); the fuse, the blast and the contact rules come with the weapons' own work.

#include "Zelk2/Actors/ActorBase.h"

#include <memory>

namespace Zelk2::Actors::Weapons
{
	/** Not a shot: it answers its own id and the actor base's only. */
	class TNT : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TNT, ActorBase)

		/** The player who placed the charge; it scores what the blast destroys. Null for a charge without one. */
		std::shared_ptr<ActorBase> _owner;
	};
}
