#include "Zelk2/Actors/Solid/SolidObjectBase.h"

namespace Zelk2::Actors::Solid
{
	SolidObjectBase::SolidObjectBase() : _isOneWay(false), _isPushable(false), _pushTime(0.0f), _pushSpeed(0.0f) {}

	bool SolidObjectBase::Push(float timeMult, float speed)
	{
		return TryMoveBy(Vorn::Vector2f(speed * timeMult, 0.0f));
	}
}
