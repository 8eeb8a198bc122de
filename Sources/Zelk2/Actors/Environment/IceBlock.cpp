#include "Zelk2/Actors/Environment/IceBlock.h"

namespace Zelk2::Actors::Environment
{
	IceBlock::IceBlock() : _timeLeft(0.0f) {}

	void* IceBlock::CastTo(std::uint64_t typeId)
	{
		return (typeId == TypeId ? this : ActorBase::CastTo(typeId));
	}
}
