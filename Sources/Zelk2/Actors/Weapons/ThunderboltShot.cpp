#include "Zelk2/Actors/Weapons/ThunderboltShot.h"

#include "Vorn/Base/Random.h"

#include <algorithm>
#include <climits>

namespace Zelk2::Actors::Weapons
{
	void ThunderboltShot::Preload()
	{
		PreloadMetadata(Content::MetadataPath);
	}

	bool ThunderboltShot::OnActivated(const ActorActivationDetails& details)
	{
		SetState(ActorState::Freezable | ActorState::Gravity, false);
		_strength = 2;
		_upgrades = (details.EventParams != nullptr ? details.EventParams[0] : 0);
		// Damage never ends a beam: its animation does.
		_hitPoints = INT_MAX;
		_baseLayer = _renderer.GetLayer();
		RequestMetadata(Content::MetadataPath);
		SetAnimation(Vorn::Random().NextBool() ? Content::Second : Content::First);
		return true;
	}

	void ThunderboltShot::OnUpdateHitbox()
	{
		if (_endPoint.X == 0.0f || _endPoint.Y == 0.0f) {
			return;
		}
		_hitbox = Vorn::AABBf(std::min(_position.X, _endPoint.X) - 10.0f, std::min(_position.Y, _endPoint.Y) - 10.0f,
			std::max(_position.X, _endPoint.X) + 10.0f, std::max(_position.Y, _endPoint.Y) + 10.0f);
	}

	WeaponType ThunderboltShot::GetWeaponType()
	{
		return WeaponType::Thunderbolt;
	}
}
