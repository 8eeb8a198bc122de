/*
 * Recycles render commands between a free and a used list, matching them by shader program.
 * Ownership moves with the unique_ptr while callers hold the raw pointer, which stays valid as the
 * lists grow.
 */
#include "Vorn/Graphics/RenderCommandPool.h"

#include <utility>

namespace Vorn
{
	RenderCommandPool::RenderCommandPool(std::uint32_t poolSize)
	{
		_freeCommandsPool.reserve(poolSize);
		_usedCommandsPool.reserve(poolSize);
	}

	RenderCommandPool::~RenderCommandPool() = default;

	RenderCommand* RenderCommandPool::AcquireCommandFromPool(RHI::ShaderProgram* shaderProgram, bool& isNew)
	{
		for (std::size_t i = 0; i < _freeCommandsPool.size(); i++) {
			if (_freeCommandsPool[i]->GetMaterial().GetShaderProgram() != shaderProgram) {
				continue;
			}
			std::unique_ptr<RenderCommand> command = std::move(_freeCommandsPool[i]);
			// The last entry fills the gap, so free commands A, B, C become C, B when A is taken;
			// the check avoids moving the last entry onto itself.
			if (i + 1 < _freeCommandsPool.size()) {
				_freeCommandsPool[i] = std::move(_freeCommandsPool.back());
			}
			_freeCommandsPool.pop_back();
			RenderCommand* result = command.get();
			_usedCommandsPool.push_back(std::move(command));
			isNew = false;
			return result;
		}

		std::unique_ptr<RenderCommand>& added = _usedCommandsPool.emplace_back(std::make_unique<RenderCommand>());
		added->GetMaterial().SetShaderProgram(shaderProgram);
		isNew = true;
		return added.get();
	}

	void RenderCommandPool::Reset()
	{
		for (std::unique_ptr<RenderCommand>& command : _usedCommandsPool) {
			_freeCommandsPool.push_back(std::move(command));
		}
		// The moves left null pointers behind, which are dropped here.
		_usedCommandsPool.clear();
	}
}
