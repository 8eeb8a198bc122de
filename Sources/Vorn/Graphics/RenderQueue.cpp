#include "Vorn/Graphics/RenderQueue.h"

#include "Vorn/Application.h"
#include "Vorn/Graphics/RenderBatcher.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderResources.h"

#include <algorithm>

namespace Vorn
{
	RenderQueue::DrawCounters RenderQueue::_drawCounters;

	namespace
	{
		using CommandList = Haxel::Containers::SmallVector<RenderCommand*, 0>;

		/**
			Whether the command of key `a` and tie-break id `aId` is drawn before that of `b` and `bId`:
			opaque ones front to back (descending), transparent ones back to front (ascending).
		*/
		template<bool Opaque>
		bool precedes(std::uint64_t a, std::uint32_t aId, std::uint64_t b, std::uint32_t bId) noexcept
		{
			if (a != b) {
				return (Opaque ? a > b : a < b);
			}
			return (Opaque ? aId > bId : aId < bId);
		}

		/** Issues one command: its blend factors when it is transparent, the camera uniforms when the program changes. */
		void issueCommand(RenderCommand& command, bool transparent, const RHI::ShaderProgram*& lastProgram)
		{
			Material& material = command.GetMaterial();
			if (transparent) {
				RHI::RenderState::SetBlendingFactors(material.GetSrcBlendingFactor(), material.GetDestBlendingFactor(),
					material.GetSrcAlphaBlendingFactor(), material.GetDestAlphaBlendingFactor());
			}
			if (material.GetShaderProgram() != lastProgram) {
				command.CommitCameraUniforms();
				lastProgram = material.GetShaderProgram();
			}
			command.Issue();
		}

		/** Issues the commands of `commands` whose layer lies in [layerFrom, layerTo), in order. */
		template<bool Transparent>
		void issueCommands(const CommandList& commands, std::uint32_t layerFrom, std::uint32_t layerTo, const RHI::ShaderProgram*& lastProgram)
		{
			for (RenderCommand* command : commands) {
				const std::uint32_t layer = command->GetLayer();
				if (layer >= layerFrom && layer < layerTo) {
					issueCommand(*command, Transparent, lastProgram);
				}
			}
		}

		/**
			The painter's order of a command among both lists: by layer, a layer's transparent commands
			before its opaque ones (the depth test hides a transparent pixel behind an opaque one of its
			own layer), then by visit order.
		*/
		std::uint64_t paintOrder(const RenderCommand& command, bool opaque) noexcept
		{
			return (std::uint64_t(command.GetLayer()) << 17) | (std::uint64_t(opaque ? 1 : 0) << 16) | command.GetVisitOrder();
		}

		/**
			Without a depth test both lists, each sorted back to front, are drawn as one: whatever lies
			in a higher layer is drawn later and covers what lies below, as the depth test makes it.
		*/
		void issueInPaintOrder(const CommandList& opaque, const CommandList& transparent, std::uint32_t layerFrom, std::uint32_t layerTo,
			const RHI::ShaderProgram*& lastProgram)
		{
			auto inRange = [layerFrom, layerTo](const RenderCommand* command) {
				return command->GetLayer() >= layerFrom && command->GetLayer() < layerTo;
			};
			std::size_t o = 0;
			std::size_t t = 0;
			bool blending = false;
			while (true) {
				while (o < opaque.size() && !inRange(opaque[o])) {
					o++;
				}
				while (t < transparent.size() && !inRange(transparent[t])) {
					t++;
				}
				if (o == opaque.size() && t == transparent.size()) {
					break;
				}
				const bool takeTransparent = (o == opaque.size() || (t < transparent.size() && paintOrder(*transparent[t], false) < paintOrder(*opaque[o], true)));
				if (takeTransparent != blending) {
					RHI::RenderState::SetBlendingEnabled(takeTransparent);
					RHI::RenderState::SetDepthWritesEnabled(!takeTransparent);
					blending = takeTransparent;
				}
				issueCommand(takeTransparent ? *transparent[t++] : *opaque[o++], takeTransparent, lastProgram);
			}
		}
	}

	template<bool Opaque>
	void RenderQueue::Sort(Haxel::Containers::SmallVector<RenderCommand*, 0>& commands, SortEntries& entries)
	{
		// The keys filed by AddCommand() sort without a look at the commands, which lie all over the
		// heap; they are used only while they describe the list exactly.
		bool usable = (entries.size() == commands.size());
		for (std::size_t i = 0; usable && i < commands.size(); i++) {
			usable = (entries[i].command == commands[i]);
		}
		if (!usable) {
			std::sort(commands.begin(), commands.end(), [](const RenderCommand* a, const RenderCommand* b) {
				return (Opaque ? CompareOpaque(a, b) : CompareTransparent(a, b));
			});
			return;
		}
		auto before = [](const SortEntry& a, const SortEntry& b) {
			return precedes<Opaque>(a.key, a.tieBreakId, b.key, b.tieBreakId);
		};
		// Commands are mostly added in visit order, which is already the transparent order and the
		// reverse of the opaque one. Strictly ordered neighbours have only one sorted order, so taking
		// it directly draws exactly what the full sort would.
		bool ascending = true;
		bool descending = true;
		for (std::size_t i = 1; i < entries.size() && (ascending || descending); i++) {
			ascending = ascending && before(entries[i - 1], entries[i]);
			descending = descending && before(entries[i], entries[i - 1]);
		}
		if (ascending) {
			return;
		}
		if (descending) {
			std::reverse(entries.begin(), entries.end());
		} else {
			std::sort(entries.begin(), entries.end(), before);
		}
		for (std::size_t i = 0; i < commands.size(); i++) {
			commands[i] = entries[i].command;
		}
	}

	bool RenderQueue::CompareOpaque(const RenderCommand* a, const RenderCommand* b) noexcept
	{
		return precedes<true>(a->GetSortKey(), a->GetTieBreakId(), b->GetSortKey(), b->GetTieBreakId());
	}

	bool RenderQueue::CompareTransparent(const RenderCommand* a, const RenderCommand* b) noexcept
	{
		return precedes<false>(a->GetSortKey(), a->GetTieBreakId(), b->GetSortKey(), b->GetTieBreakId());
	}

	void RenderQueue::SortAndCommit(std::uint32_t splitLayer)
	{
		if (IsEmpty()) {
			return;
		}
		// Without a depth test the opaque commands are drawn like the transparent ones, the lower
		// layers first, so that the picture is the one the depth test gives: batches built from
		// this order draw their instances in it too.
		if (RHI::RenderState::HasDepthTest()) {
			Sort<true>(_opaqueQueue, _opaqueEntries);
		} else {
			Sort<false>(_opaqueQueue, _opaqueEntries);
		}
		Sort<false>(_transparentQueue, _transparentEntries);

		auto* opaque = &_opaqueQueue;
		auto* transparent = &_transparentQueue;
		RenderBatcher* batcher = RenderResources::GetRenderBatcher();
		if (GetApplication().GetRenderingSettings().batchingEnabled) {
			_opaqueBatchedQueue.clear();
			_transparentBatchedQueue.clear();
			if (batcher != nullptr) {
				// Drawn in paint order, the two lists interleave by layer: a batch must not span one.
				const bool layerByLayer = !RHI::RenderState::HasDepthTest() && !_opaqueQueue.empty() && !_transparentQueue.empty();
				batcher->CreateBatches(_opaqueQueue, _opaqueBatchedQueue, splitLayer, layerByLayer);
				batcher->CreateBatches(_transparentQueue, _transparentBatchedQueue, splitLayer, layerByLayer);
			} else {
				_opaqueBatchedQueue = _opaqueQueue;
				_transparentBatchedQueue = _transparentQueue;
			}
			opaque = &_opaqueBatchedQueue;
			transparent = &_transparentBatchedQueue;
		}
		for (RenderCommand* command : *opaque) {
			command->Commit();
		}
		for (RenderCommand* command : *transparent) {
			command->Commit();
		}
	}

	void RenderQueue::Draw(std::uint32_t layerFrom, std::uint32_t layerTo)
	{
		const bool batched = GetApplication().GetRenderingSettings().batchingEnabled;
		const auto& opaque = (batched ? _opaqueBatchedQueue : _opaqueQueue);
		const auto& transparent = (batched ? _transparentBatchedQueue : _transparentQueue);
		if (layerFrom == 0 && _drawCounters.enabled) {
			_drawCounters.draws += double(opaque.size() + transparent.size());
			_drawCounters.commands += double(_opaqueQueue.size() + _transparentQueue.size());
		}

		// Blending is off between draws: the opaque pass leaves it alone.
		const RHI::ShaderProgram* lastProgram = nullptr;
		if (RHI::RenderState::HasDepthTest()) {
			issueCommands<false>(opaque, layerFrom, layerTo, lastProgram);
			RHI::RenderState::SetBlendingEnabled(true);
			RHI::RenderState::SetDepthWritesEnabled(false);
			issueCommands<true>(transparent, layerFrom, layerTo, lastProgram);
		} else {
			issueInPaintOrder(opaque, transparent, layerFrom, layerTo, lastProgram);
		}

		RHI::RenderState::SetDepthWritesEnabled(true);
		RHI::RenderState::SetBlendingEnabled(false);
		RHI::RenderState::DisableScissorTest();
	}

	void RenderQueue::Clear()
	{
		_opaqueQueue.clear();
		_opaqueBatchedQueue.clear();
		_transparentQueue.clear();
		_transparentBatchedQueue.clear();
		_opaqueEntries.clear();
		_transparentEntries.clear();
		if (RenderBatcher* batcher = RenderResources::GetRenderBatcher(); batcher != nullptr) {
			batcher->Reset();
		}
	}
}
