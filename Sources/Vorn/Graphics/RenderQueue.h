#pragma once

#include "Shared/Containers/SmallVector.h"

namespace Vorn
{
	class RenderCommand;

	/** The render commands of one viewport for one frame. Main thread only. */
	class RenderQueue
	{
	public:
		/**
			Per-draw accumulators of the frame statistics. While `enabled` is on, every Draw() adds the
			draws it issued and the commands it drew; the statistics average and reset them.
		*/
		struct DrawCounters
		{
			bool enabled = false;
			double draws = 0.0;
			double commands = 0.0;
		};
		static DrawCounters& GetDrawCounters() noexcept
		{
			return _drawCounters;
		}

		/** Adds a command of the frame; the queue only borrows it (the command pool owns it). */
		void AddCommand(RenderCommand* command);
		/** Opaque commands by descending, transparent ones by ascending sort key; batches them when `batching`; commits every command. */
		void SortAndCommit(bool batching);
		/** Draws the committed commands (opaque first). */
		void Draw();
		/** Empties the four command lists. */
		void Clear() noexcept;

		bool IsEmpty() const noexcept
		{
			return _opaqueQueue.empty() && _transparentQueue.empty();
		}
		Haxel::Containers::ArrayView<RenderCommand* const> GetOpaqueCommands() const noexcept
		{
			return _opaqueQueue;
		}
		Haxel::Containers::ArrayView<RenderCommand* const> GetTransparentCommands() const noexcept
		{
			return _transparentQueue;
		}

	private:
		static DrawCounters _drawCounters;

		Haxel::Containers::SmallVector<RenderCommand*, 0> _opaqueQueue;
		Haxel::Containers::SmallVector<RenderCommand*, 0> _transparentQueue;
		Haxel::Containers::SmallVector<RenderCommand*, 0> _batchedOpaqueQueue;
		Haxel::Containers::SmallVector<RenderCommand*, 0> _batchedTransparentQueue;
		/** Whether Draw() takes the batched lists. */
		bool _batched = false;
	};
}
