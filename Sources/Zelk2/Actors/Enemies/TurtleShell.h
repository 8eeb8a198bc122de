#pragma once

// This is its least form: the class as the spawner makes it, with its preload; its behaviour comes
// with its own work.

#include "Zelk2/Actors/Enemies/EnemyBase.h"

namespace Zelk2::Actors::Enemies
{
	/** The shell a turtle leaves. */
	class TurtleShell : public EnemyBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::TurtleShell, EnemyBase)

		/** Requests the metadata the class uses, chosen by the parameters only. */
		static void Preload(const ActorActivationDetails& details);
	};
}
