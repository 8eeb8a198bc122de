#pragma once

// The last step of a view: its scene, light map and blurred copies composed into the level's
// picture at the view's rectangle, with the water effect where the water surface shows.

#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/SceneNode.h"
#include "Vorn/Primitives/Vector2.h"

#include <cstdint>

namespace Vorn
{
	class Shader;
	class Texture;
}

namespace Zelk2::Rendering
{
	class PlayerViewport;

	/** Hangs under the upscale pass's scene; owned by its player viewport. Main thread. */
	class CombineRenderPass : public Vorn::SceneNode
	{
	public:
		explicit CombineRenderPass(PlayerViewport* owner);
		~CombineRenderPass() override;

		/** The view's rectangle in the level's picture, and the two programs: plain and with water. */
		void Initialize(Vorn::Vector2i position, Vorn::Vector2i size, Vorn::Shader* combine, Vorn::Shader* combineWithWater);
		bool OnDraw(Vorn::RenderQueue& queue) override;

		/**
			Where the water surface lies in the view, in the view's pixels from its top edge, with the
			camera's centre at `cameraY` in a view `height` pixels high; the water program is used
			while it lies above the view's bottom edge.
		*/
		static float WaterLine(float waterLevel, float cameraY, float height) noexcept;

		Vorn::Vector2f GetSize() const noexcept
		{
			return _size;
		}
		/** 0 plain, 1 with water, 2 the scene copied unchanged (PlayerViewport::ShowsSceneUnchanged()). */
		Vorn::RenderCommand& GetRenderCommand(std::int32_t index) noexcept
		{
			return _renderCommands[index];
		}
		/** The command queued by the last draw; -1 when none was. */
		std::int32_t GetLastCommand() const noexcept
		{
			return _lastCommand;
		}

	private:
		PlayerViewport* _owner;
		Vorn::RenderCommand _renderCommands[3];
		/** The scene each command last bound on unit 0. */
		Vorn::Texture* _lastTextures[3];
		Vorn::Vector2f _size;
		std::int32_t _lastCommand;
	};
}
