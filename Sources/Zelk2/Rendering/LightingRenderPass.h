#pragma once

// The lighting pass of a player viewport. This is its least form: each frame it gathers the lights
// of every actor of the level and keeps those that can light the view; drawing them into the light
// map comes with the player viewports' work.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Rect.h"
#include "Zelk2/Actors/LightEmitter.h"

namespace Zelk2
{
	class ILevelHandler;
}

namespace Zelk2::Rendering
{
	class PlayerViewport;

	/** Owned by its player viewport; main thread. */
	class LightingRenderPass : public Vorn::SceneNode
	{
	public:
		LightingRenderPass(ILevelHandler* levelHandler, PlayerViewport* owner);
		~LightingRenderPass() override;

		/** Gathers the lights of the owner's view; nothing is drawn yet. */
		bool OnDraw(Vorn::RenderQueue& queue) override;

		/**
			Empties the light list, lets every actor of the level append its lights, and keeps those whose
			far radius and strength are above 0 and whose reach (far radius and ring) overlaps `view`
			(touching is not enough).
		*/
		void GatherLights(const Vorn::Rectf& view);

		/** The lights kept by the last gathering. */
		Haxel::Containers::ArrayView<const Actors::LightEmitter> GetLights() const noexcept
		{
			return Haxel::Containers::ArrayView<const Actors::LightEmitter>(_visibleLights.data(), _visibleLights.size());
		}

	private:
		ILevelHandler* _levelHandler;
		PlayerViewport* _owner;
		Haxel::Containers::SmallVector<Actors::LightEmitter, 0> _emittedLights;
		Haxel::Containers::SmallVector<Actors::LightEmitter, 0> _visibleLights;
	};
}
