#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RenderCommand.h"

#include <cstdint>

namespace Vorn
{
	/**
		The render commands of one viewport for one frame. During the visit, drawable nodes and game
		renderers add their commands; the queue keys each one and files it as opaque or transparent
		(blended). The viewport then sorts both lists, lets the batcher merge runs of equal commands,
		commits every command and draws the queue layer range by layer range: opaque commands front to
		back without blending (back to front where the targets have no depth buffer), then transparent ones back to front with blending on and depth writes
		off. The queue holds pointers only: commands belong to nodes, renderers or the command pool.
		Main thread only.
	*/
	class RenderQueue
	{
	public:
		/** A layer range that covers every layer. */
		static constexpr std::uint32_t AllLayers = 65536;

		/**
			Per-draw accumulators of the frame statistics. While `enabled` is on, every Draw() of a
			queue from layer 0 adds the commands it draws (`draws`, batches counting once) and the
			commands submitted before batching (`commands`); the statistics average and reset them.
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

		RenderQueue() = default;
		RenderQueue(const RenderQueue&) = delete;
		RenderQueue& operator=(const RenderQueue&) = delete;

		/**
			Keys `command` (layer, visit order and its material's sort hash, computed again only when
			the material changed) and files it by its material's blending. The material must have a
			program. The queue only borrows the command.
		*/
		void AddCommand(RenderCommand* command)
		{
			// Called for every command of a frame, most of them cold in memory: in line, and reading
			// only the command's first cache line (see RenderCommand), so that the reads of several
			// commands are under way at once. An unchanged key is not written again: the line stays
			// clean and is never written back.
			if (command == nullptr) [[unlikely]] {
				return;
			}
			Material& material = command->GetMaterial();
			const std::uint64_t key = MakeSortKey(command->GetLayer(), command->GetVisitOrder(), material.GetSortHash());
			if (command->GetSortKey() != key) {
				command->SetSortKey(key);
			}
			// A branch, not a selected list: predicted, the appends need not wait for the command's line.
			if (material.IsBlendingEnabled()) {
				_transparentQueue.push_back(command);
				_transparentEntries.emplace_back(key, command->GetTieBreakId(), command);
			} else {
				_opaqueQueue.push_back(command);
				_opaqueEntries.emplace_back(key, command->GetTieBreakId(), command);
			}
		}
		/** Opaque order: the greater key first; on equal keys the greater tie-break id. */
		static bool CompareOpaque(const RenderCommand* a, const RenderCommand* b) noexcept;
		/** Transparent order: the smaller key first; on equal keys the smaller tie-break id. */
		static bool CompareTransparent(const RenderCommand* a, const RenderCommand* b) noexcept;
		/** The 64-bit key of a command: layer, then visit order, then material hash. */
		static std::uint64_t MakeSortKey(std::uint16_t layer, std::uint16_t visitOrder, std::uint32_t materialHash) noexcept
		{
			return ((std::uint64_t(layer) << 16) + visitOrder) << 32 | materialHash;
		}

		/**
			Sorts both lists (the opaque one front to back where the backend has a depth test, else back
			to front like the transparent one, see RHI::RenderState::HasDepthTest()); batches them
			(split at `splitLayer`) when batching is on; commits every command drawn.
		*/
		void SortAndCommit(std::uint32_t splitLayer = AllLayers);
		/**
			Draws the commands whose layer is in [layerFrom, layerTo): the batched lists when batching
			is on, else the sorted ones; without a depth test both lists as one, in paint order (by
			layer, a layer's transparent commands first, then by visit order). Leaves blending off, depth writes on and the scissor test off.
		*/
		void Draw(std::uint32_t layerFrom = 0, std::uint32_t layerTo = AllLayers);
		/** Empties the four lists and gives the batcher's memory back; after the frame was drawn. */
		void Clear();

		bool IsEmpty() const noexcept
		{
			return _opaqueQueue.empty() && _transparentQueue.empty();
		}
		Haxel::Containers::SmallVector<RenderCommand*, 0>& GetOpaqueCommands() noexcept
		{
			return _opaqueQueue;
		}
		Haxel::Containers::SmallVector<RenderCommand*, 0>& GetTransparentCommands() noexcept
		{
			return _transparentQueue;
		}
		Haxel::Containers::SmallVector<RenderCommand*, 0>& GetOpaqueBatchedCommands() noexcept
		{
			return _opaqueBatchedQueue;
		}
		Haxel::Containers::SmallVector<RenderCommand*, 0>& GetTransparentBatchedCommands() noexcept
		{
			return _transparentBatchedQueue;
		}

	private:
		/** A command's key as AddCommand() filed it: sorting reads these, not the commands themselves. */
		struct SortEntry
		{
			SortEntry(std::uint64_t key, std::uint32_t tieBreakId, RenderCommand* command) noexcept : key(key), tieBreakId(tieBreakId), command(command) {}

			std::uint64_t key;
			std::uint32_t tieBreakId;
			RenderCommand* command;
		};
		using SortEntries = Haxel::Containers::SmallVector<SortEntry, 0>;

		static DrawCounters _drawCounters;

		/** Sorts `commands` with `compare`'s order, through `entries` when they still describe the list. */
		template<bool Opaque>
		static void Sort(Haxel::Containers::SmallVector<RenderCommand*, 0>& commands, SortEntries& entries);

		SortEntries _opaqueEntries;
		SortEntries _transparentEntries;

		Haxel::Containers::SmallVector<RenderCommand*, 0> _opaqueQueue;
		Haxel::Containers::SmallVector<RenderCommand*, 0> _opaqueBatchedQueue;
		Haxel::Containers::SmallVector<RenderCommand*, 0> _transparentQueue;
		Haxel::Containers::SmallVector<RenderCommand*, 0> _transparentBatchedQueue;
	};
}
