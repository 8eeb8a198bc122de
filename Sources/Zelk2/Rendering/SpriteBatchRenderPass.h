#pragma once

// The actor silhouettes a view's x-ray tile layers uncover: every visible actor below the highest
// x-ray layer of the last frame, drawn as coverage into the view's sprite target, batched by
// texture into as few meshes as the render buffers allow.

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/SceneNode.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;
	class Texture;
}

namespace Zelk2::Rendering
{
	class PlayerViewport;

	/** The root of a view's sprite viewport; owned by the player viewport. Main thread. */
	class SpriteBatchRenderPass : public Vorn::SceneNode
	{
	public:
		/** Floats of one vertex: position, texture coordinates, palette offset, two zeros and alpha. */
		static constexpr std::uint32_t FloatsPerVertex = 8;

		/** The quads of one texture. */
		struct Batch
		{
			Vorn::Texture* Texture = nullptr;
			bool Paletted = false;
			/** The first float of the batch's quads in the batch's own vertex list. */
			Haxel::Containers::SmallVector<float, 0> Vertices;
			std::int32_t QuadCount = 0;
		};

		explicit SpriteBatchRenderPass(PlayerViewport* owner);
		~SpriteBatchRenderPass() override;

		bool OnDraw(Vorn::RenderQueue& queue) override;

		/** The batches of the last draw that hold quads. */
		std::size_t GetBatchCount() const noexcept
		{
			return _usedBatches;
		}
		const Batch& GetBatch(std::size_t index) const noexcept
		{
			return _batches[index];
		}
		/** Commands queued in the last draw. */
		std::size_t GetUsedCommandCount() const noexcept
		{
			return _usedCommands;
		}

	private:
		/** The batch of `texture` and `paletted`, made when it is the first of its kind this frame. */
		Batch& FindBatch(Vorn::Texture* texture, bool paletted);

		PlayerViewport* _owner;
		Haxel::Containers::SmallVector<Batch, 0> _batches;
		std::size_t _usedBatches;
		Haxel::Containers::SmallVector<std::unique_ptr<Vorn::RenderCommand>, 0> _commands;
		std::size_t _usedCommands;
	};
}
