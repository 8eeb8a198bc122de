#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** The sign at the end of a level. */
	class SignEol : public ActorBase
	{
	public:
		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);
	};
}
