#include "Vorn/Graphics/RenderCommandPool.h"

#include <utility>

namespace Vorn
{
	RenderCommandPool::RenderCommandPool(std::uint32_t initialSize)
	{
		for (std::uint32_t i = 0; i < initialSize; i++) {
			_freeCommands.push_back(std::make_unique<RenderCommand>());
		}
	}

	RenderCommand* RenderCommandPool::RetrieveOrAdd()
	{
		std::unique_ptr<RenderCommand> command;
		if (!_freeCommands.empty()) {
			command = std::move(_freeCommands.back());
			_freeCommands.pop_back();
		} else {
			command = std::make_unique<RenderCommand>();
		}
		*command = RenderCommand{};
		RenderCommand* result = command.get();
		_usedCommands.push_back(std::move(command));
		return result;
	}

	void RenderCommandPool::Reset()
	{
		for (std::unique_ptr<RenderCommand>& command : _usedCommands) {
			_freeCommands.push_back(std::move(command));
		}
		_usedCommands.clear();
	}
}
