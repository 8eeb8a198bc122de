#pragma once

// The base of every pick-up. This is its least form: what tells a pick-up from other actors.

#include "Zelk2/Actors/ActorBase.h"

namespace Zelk2::Actors::Collectibles
{
	class CollectibleBase : public ActorBase
	{
	public:
		static constexpr std::uint64_t TypeId = 0xBDF0583B5ED6005Eull;

		void* CastTo(std::uint64_t typeId) override;
	};
}
