#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	SolidObjectBase::SolidObjectBase() : _isOneWay(false) {}
}
