/*
 * Sets the sign up once, on activation, with a lower layer, a single animation and no freezing.
 */
#include "Zelk2/Actors/Environment/SignEol.h"

#include <algorithm>

namespace Zelk2::Actors::Environment
{
	namespace
	{
		constexpr std::int32_t LayerBelow = 40;
		constexpr std::int32_t HitboxSize = 24;
	}

	bool SignEol::OnActivated(const ActorActivationDetails& details)
	{
		static_cast<void>(details);
		// Worked out in 32 bits and stopped at 0: layer 30 would otherwise wrap round to 65526.
		_renderer.SetLayer(std::uint16_t(std::max(std::int32_t(_renderer.GetLayer()) - LayerBelow, 0)));
		SetState(ActorState::Freezable, false);
		RequestMetadata(Content::MetadataPaths[0]);
		SetAnimation(Content::SignAnimation);
		return true;
	}

	void SignEol::OnUpdateHitbox()
	{
		UpdateHitbox(HitboxSize, HitboxSize);
	}
}
