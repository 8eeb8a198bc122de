#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/** A pole that falls when shot. */
	class Pole : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Pole, ActorBase)

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);

		/** 0 standing, 1 falling towards increasing x, 2 towards decreasing x, 3 fallen; enemies read it to know the side it hurts. */
		std::int32_t _fallState = 0;
	};
}
