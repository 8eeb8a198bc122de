#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	/** A barrel holding ammunition. */
	class AmmoBarrel : public SolidObjectBase
	{
	public:
		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);
	};
}
