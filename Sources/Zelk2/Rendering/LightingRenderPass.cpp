#include "Zelk2/Rendering/LightingRenderPass.h"

#include "Zelk2/Actors/ActorBase.h"
#include "Zelk2/LevelHandler/ILevelHandler.h"
#include "Zelk2/Rendering/PlayerViewport.h"

namespace Zelk2::Rendering
{
	LightingRenderPass::LightingRenderPass(ILevelHandler* levelHandler, PlayerViewport* owner) : _levelHandler(levelHandler), _owner(owner) {}

	LightingRenderPass::~LightingRenderPass() = default;

	bool LightingRenderPass::OnDraw(Vorn::RenderQueue& queue)
	{
		static_cast<void>(queue);
		if (_owner != nullptr) {
			GatherLights(_owner->GetCullingRect());
		}
		return false;
	}

	void LightingRenderPass::GatherLights(const Vorn::Rectf& view)
	{
		_emittedLights.clear();
		_visibleLights.clear();
		if (_levelHandler == nullptr) {
			return;
		}
		for (const std::shared_ptr<Actors::ActorBase>& actor : _levelHandler->GetActors()) {
			actor->OnEmitLights(_emittedLights);
		}
		for (const Actors::LightEmitter& light : _emittedLights) {
			if (!(light.RadiusFar > 0.0f) || (!(light.Intensity > 0.0f) && !(light.Brightness > 0.0f))) {
				continue;
			}
			const float reach = light.RadiusFar + light.Extent;
			// An edge that only touches the view does not light it.
			if (!(light.Pos.X + reach > view.X && light.Pos.X - reach < view.X + view.W && light.Pos.Y + reach > view.Y &&
					light.Pos.Y - reach < view.Y + view.H)) {
				continue;
			}
			_visibleLights.push_back(light);
		}
	}
}
