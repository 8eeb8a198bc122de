/*
 * Sets up a bonus warp from its event parameters: target, price and flags are stored for others to
 * read, and the sign is chosen from the price.
 */
#include "Zelk2/Actors/Environment/BonusWarp.h"

#include <algorithm>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr std::int32_t LayerBelow = 20;
		constexpr std::int32_t HitboxSize = 28;
	}

	BonusWarp::BonusWarp() : _warpTarget(0), _cost(0), _warpFlags(false) {}

	bool BonusWarp::OnActivated(const ActorActivationDetails& details)
	{
		static const std::uint8_t none[EventParameterSize] = {};
		const std::uint8_t* p = (details.EventParams != nullptr ? details.EventParams : none);
		_warpTarget = p[0];
		_cost = p[3];
		_warpFlags = (p[1] != 0);
		// Subtracting as a signed value and stopping at 0 avoids wrapping: layer 10 becomes 0, not
		// 65526.
		_renderer.SetLayer(std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LayerBelow, 0)));
		SetState(ActorState::Freezable, false);
		RequestMetadata(Content::MetadataPaths[0]);
		const bool priced = std::find(std::begin(Content::PricedSigns), std::end(Content::PricedSigns), _cost) != std::end(Content::PricedSigns);
		SetAnimation(priced ? AnimState(_cost) : Content::UnpricedSign);
		return true;
	}

	void BonusWarp::OnUpdateHitbox()
	{
		UpdateHitbox(HitboxSize, HitboxSize);
	}
}
