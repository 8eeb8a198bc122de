#pragma once

// The bird companion a player frees. This is its least form: the type id and what its player sets
// and reads when it spawns the bird and sends it away; following, attacking and flying off come with
// the class's own work.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors
{
	class Player;
}

namespace Zelk2::Actors::Environment
{
	/** Created and held by its player (Player::SpawnBird); the level owns it like any actor. */
	class Bird : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::Bird, ActorBase)

		/** The player it belongs to; null once it was sent away. Not owning: the player lets go of it first. */
		Player* _player = nullptr;
		/** Frames to the next attack search; once sent away, frames until it disappears. */
		float _cooldown = 0.0f;
		/** Above 0 while a dive is under way. */
		float _diveTime = 0.0f;
	};
}
