#pragma once

// What a fallen player leaves where it died. This is its least form: the type id; its looks in the
// player's colours come with the class's own work.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	/**
		Made by the dying player with the parameter bytes (player type, facing left, the fur colour key as
		a little-endian uint32 in bytes 2 to 5) and added to the level.
	*/
	class PlayerCorpse : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::PlayerCorpse, ActorBase)
	};
}
