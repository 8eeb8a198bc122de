#pragma once

// The block of ice the level puts on a tile that a freezing shot hit. This is its least form: the
// life the level sets and resets, and a box the size of a tile that the level's box query finds.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Environment
{
	class IceBlock : public ActorBase
	{
	public:
		VORN_TYPE_ID(CastTo, TypeIds::IceBlock, ActorBase)

		IceBlock();

		/** A box-only block that neither falls nor touches tiles; its box covers the tile. */
		bool OnActivated(const ActorActivationDetails& details) override;

		/** Frames until the ice breaks. */
		float _timeLeft;
	};
}
