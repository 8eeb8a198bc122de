#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RenderCommand.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/** Owns the render commands made for batches, so that each frame reuses the previous frame's. Main thread only. */
	class RenderCommandPool
	{
	public:
		/** Makes `initialSize` free commands. */
		explicit RenderCommandPool(std::uint32_t initialSize);

		/** A free command (a new one when none is free), now in use until Reset(). */
		RenderCommand* RetrieveOrAdd();
		/** Every command in use becomes free again. */
		void Reset();

		std::size_t GetUsedCount() const noexcept
		{
			return _usedCommands.size();
		}
		std::size_t GetFreeCount() const noexcept
		{
			return _freeCommands.size();
		}

	private:
		Haxel::Containers::SmallVector<std::unique_ptr<RenderCommand>, 0> _freeCommands;
		Haxel::Containers::SmallVector<std::unique_ptr<RenderCommand>, 0> _usedCommands;
	};
}
