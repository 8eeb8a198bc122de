#pragma once

// This is its least form: the class as the spawner makes it, with its preload, the type id the
// player's contacts ask for and the fields they read; its behaviour comes with its own work.

#include "Zelk2/Actors/ActorBase.h"

#include <cstdint>

namespace Zelk2::Actors::Environment
{
	/** A warp that takes coins from the player who uses it; the player's contact pays and warps. */
	class BonusWarp : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::BonusWarp, ActorBase)

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);

		/** The warp-target id in the event map. */
		std::uint8_t _warpTarget = 0;
		/** Coins the warp takes. */
		std::uint8_t _cost = 0;
		/** Handed to the player's warp as its flags. */
		std::uint8_t _warpFlags = 0;
	};
}
