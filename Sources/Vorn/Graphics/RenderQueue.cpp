#include "Vorn/Graphics/RenderQueue.h"

#include "Vorn/Graphics/RenderCommand.h"

#include <algorithm>

namespace Vorn
{
	RenderQueue::DrawCounters RenderQueue::_drawCounters;

	void RenderQueue::AddCommand(RenderCommand* command)
	{
		if (command == nullptr) {
			return;
		}
		(command->isTransparent ? _transparentQueue : _opaqueQueue).push_back(command);
	}

	void RenderQueue::SortAndCommit(bool batching)
	{
		std::stable_sort(_opaqueQueue.begin(), _opaqueQueue.end(),
			[](const RenderCommand* a, const RenderCommand* b) { return a->sortKey > b->sortKey; });
		std::stable_sort(_transparentQueue.begin(), _transparentQueue.end(),
			[](const RenderCommand* a, const RenderCommand* b) { return a->sortKey < b->sortKey; });

		// No command can be merged with another yet: the batched lists are the sorted ones.
		_batched = batching;
		if (batching) {
			_batchedOpaqueQueue = _opaqueQueue;
			_batchedTransparentQueue = _transparentQueue;
		}
		for (RenderCommand* command : _opaqueQueue) {
			command->isCommitted = true;
		}
		for (RenderCommand* command : _transparentQueue) {
			command->isCommitted = true;
		}
	}

	void RenderQueue::Draw()
	{
		const auto& opaque = (_batched ? _batchedOpaqueQueue : _opaqueQueue);
		const auto& transparent = (_batched ? _batchedTransparentQueue : _transparentQueue);
		if (_drawCounters.enabled) {
			const double count = double(opaque.size() + transparent.size());
			_drawCounters.draws += count;
			_drawCounters.commands += count;
		}
	}

	void RenderQueue::Clear() noexcept
	{
		_opaqueQueue.clear();
		_transparentQueue.clear();
		_batchedOpaqueQueue.clear();
		_batchedTransparentQueue.clear();
	}
}
