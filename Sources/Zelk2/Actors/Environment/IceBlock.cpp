#include "Zelk2/Actors/Environment/IceBlock.h"

namespace Zelk2::Actors::Environment
{
	IceBlock::IceBlock() : _timeLeft(0.0f) {}
}
