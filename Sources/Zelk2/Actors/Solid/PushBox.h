#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	/** A rock or crate that players push. */
	class PushBox : public SolidObjectBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PushBox, SolidObjectBase)

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);
	};
}
