#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"
#include "Vorn/Graphics/RenderCommand.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		Owns the render commands made for batches and for game renderers that draw without commands
		of their own, so that each frame reuses the previous frame's. A command keeps its material's
		program (and so its uniform caches) when it goes back to the pool: the next frame asks for a
		command by program and finds it ready. Owned by the render resources; main thread only.
	*/
	class RenderCommandPool
	{
	public:
		/** Room for `poolSize` commands in each list; none is made yet. */
		explicit RenderCommandPool(std::uint32_t poolSize);
		~RenderCommandPool();

		RenderCommandPool(const RenderCommandPool&) = delete;
		RenderCommandPool& operator=(const RenderCommandPool&) = delete;

		/**
			A command drawing with `shaderProgram`, in use until Reset(): a free one whose material has
			that program already (`isNew` false), otherwise a new one given the program (`isNew` true).
		*/
		RenderCommand* AcquireCommandFromPool(RHI::ShaderProgram* shaderProgram, bool& isNew);
		/** Every command in use becomes free again; the run loop calls it after drawing. */
		void Reset();

		std::size_t GetUsedCount() const noexcept
		{
			return _usedCommandsPool.size();
		}
		std::size_t GetFreeCount() const noexcept
		{
			return _freeCommandsPool.size();
		}
		/** Commands the lists hold without growing. */
		std::size_t GetCapacity() const noexcept
		{
			return _freeCommandsPool.capacity();
		}

	private:
		Haxel::Containers::SmallVector<std::unique_ptr<RenderCommand>, 0> _freeCommandsPool;
		Haxel::Containers::SmallVector<std::unique_ptr<RenderCommand>, 0> _usedCommandsPool;
	};
}
