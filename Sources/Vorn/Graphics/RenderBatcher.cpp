#include "Vorn/Graphics/RenderBatcher.h"

#include "Shared/Base/Log.h"
#include "Vorn/Application.h"
#include "Vorn/Graphics/RHI/DrawFlags.h"
#include "Vorn/Graphics/RenderCommand.h"
#include "Vorn/Graphics/RenderCommandPool.h"
#include "Vorn/Graphics/RenderResources.h"
#include "Vorn/ServiceLocator.h"

#include <algorithm>
#include <cstring>

namespace Vorn
{
	std::uint32_t RenderBatcher::UboMaxSize = 16384;

	namespace
	{
		using BufferTypes = RenderBuffersManager::BufferTypes;

		std::uint32_t maxBufferSize(BufferTypes type) noexcept
		{
			const RenderBuffersManager* manager = RenderResources::GetBuffersManager();
			return (manager != nullptr ? manager->GetSpecifications(type).maxSize : 0);
		}

		/** The most commands one batch of `batchedProgram` takes: its own batch size when positive and smaller than `maxBatch`. */
		std::uint32_t batchLimit(const RHI::ShaderProgram& batchedProgram, std::uint32_t maxBatch)
		{
			const std::int32_t batchSize = batchedProgram.GetBatchSize();
			return (batchSize > 0 && std::uint32_t(batchSize) < maxBatch ? std::uint32_t(batchSize) : maxBatch);
		}

		using Candidate = RenderBatcher::Candidate;

		/**
			Gathers the candidates of a sorted list in order, as far as the batches being built need
			them. The commands lie all over the heap: the two lines read of each (its first, with the
			key, the state flags and the material's program and block data, and its geometry's) are
			asked for some commands ahead, so that the reads of many commands are under way at once;
			once a command is gathered, so are the two lines of its instance block, which the batch's
			copy reads soon after.
		*/
		class CandidateGatherer
		{
		public:
			/** How many commands ahead their lines are asked for. */
			static constexpr std::size_t Ahead = 64;

			CandidateGatherer(RenderCommand* const* commands, std::size_t count, RenderBatcher::Candidates& candidates)
				: _commands(commands), _count(count), _candidates(candidates)
			{
				_candidates.clear();
				_candidates.reserve(count);
				for (std::size_t i = 0; i < Ahead && i < count; i++) {
					Prefetch(*commands[i]);
				}
			}

			/** The candidates gathered so far. */
			const Candidate* Data() const noexcept
			{
				return _candidates.data();
			}

			/** Gathers the candidates up to index `end` (exclusive; at most the list's size). */
			void GatherUpTo(std::size_t end)
			{
				if (end > _count) {
					end = _count;
				}
				for (std::size_t i = _candidates.size(); i < end; i++) {
					if (i + Ahead < _count) {
						Prefetch(*_commands[i + Ahead]);
					}
					const Candidate candidate = Gather(*_commands[i]);
					_candidates.push_back(candidate);
					if (candidate.instanceData != nullptr) {
						__builtin_prefetch(candidate.instanceData);
						__builtin_prefetch(candidate.instanceData + 64);
					}
				}
			}

		private:
			RenderCommand* const* _commands;
			std::size_t _count;
			RenderBatcher::Candidates& _candidates;

			static void Prefetch(const RenderCommand& command) noexcept
			{
				__builtin_prefetch(&command);
				__builtin_prefetch(&command.GetGeometry());
			}

			static Candidate Gather(RenderCommand& command) noexcept
			{
				const Geometry& geometry = command.GetGeometry();
				// No look at the block cache itself, not even to check it (the check stays on in every
				// build, and the cache lies on a line of its own, a miss per command): the material keeps
				// where its blocks are beside its program for every way they are given memory.
				return Candidate{&command, command.GetReadyInstanceData(), command.GetMaterial().GetShaderProgram(), command.GetSortKey(),
					geometry.GetPrimitiveType(), geometry.GetNumIndices(), command.HasScissorRect()};
			}
		};

		/** How many instances ahead the batch's copy asks for the instance data it will read. */
		constexpr std::uint32_t CopyAhead = 12;

		/** Asks for the lines of `candidate`'s instance data, `size` bytes. */
		void PrefetchInstanceData(const Candidate& candidate, std::uint32_t size) noexcept
		{
			if (candidate.instanceData != nullptr && size > 0) {
				for (std::uint32_t offset = 0; offset < size; offset += 64) {
					__builtin_prefetch(candidate.instanceData + offset);
				}
				__builtin_prefetch(candidate.instanceData + size - 1);
			}
		}

		/** Writes one batched vertex: the command's `elements` floats, then its position in the batch. */
		float* writeVertex(float* destination, const float* source, std::uint32_t elements, std::uint32_t meshIndex) noexcept
		{
			if (source != nullptr) {
				std::memcpy(destination, source, elements * sizeof(float));
			} else {
				std::memset(destination, 0, elements * sizeof(float));
			}
			std::memcpy(destination + elements, &meshIndex, sizeof(meshIndex));
			return destination + elements + 1;
		}

		/** How many commands one batch takes and the vertices and indices they bring. */
		struct BatchFit
		{
			/** Commands in the batch. */
			std::uint32_t count = 0;
			/** Whether mesh commands are joined through indices rather than repeated vertices. */
			bool useIndices = false;
			std::uint64_t vertexBytes = 0;
			std::uint64_t numIndices = 0;
		};

		/**
			How many of the candidates in [start, end) the instance array and the uniform memory hold:
			each takes `stride` bytes of the array after `nonInstance` bytes of other uniforms. A
			candidate with indices turns `useIndices` on (also the one that ends the fit).
		*/
		std::uint32_t FitInstances(const Candidate* start, const Candidate* end, std::uint32_t stride, RHI::UniformBlockCache* instancesBlock,
			std::uint32_t nonInstance, bool& useIndices)
		{
			const std::uint32_t instancesSize = RenderBatcher::GetInstanceData(instancesBlock).size;
			std::uint32_t instanceCount = 0;
			std::uint64_t instanceBytes = 0;
			for (const Candidate* candidate = start; candidate < end; candidate++) {
				if (candidate->numIndices > 0) {
					useIndices = true;
				}
				if (instancesBlock == nullptr && stride != 0) {
					break;
				}
				instanceBytes += stride;
				if ((instancesBlock != nullptr && instanceBytes > instancesSize) || nonInstance + instanceBytes > RenderBatcher::UboMaxSize) {
					break;
				}
				instanceCount++;
			}
			return instanceCount;
		}

		/**
			How many of the first `instanceCount` commands from `start` the streaming vertex and index
			buffers hold, counting each command's vertices with its batch index (and its joins) and its
			indices; `fit` receives the count and the totals.
		*/
		void FitGeometry(const Candidate* start, std::uint32_t instanceCount, bool hasAttributes, BatchFit& fit)
		{
			const std::uint64_t maxVertexBytes = maxBufferSize(BufferTypes::Array);
			const std::uint64_t maxIndexBytes = maxBufferSize(BufferTypes::ElementArray);
			fit.vertexBytes = 0;
			fit.numIndices = 0;
			std::uint32_t n = 0;
			for (; n < instanceCount; n++) {
				std::uint64_t addedVertexBytes = 0;
				std::uint64_t addedIndices = start[n].numIndices;
				if (hasAttributes) {
					// Meshes only: their vertices are read from the command's geometry.
					const Geometry& geometry = start[n].command->GetGeometry();
					const std::uint64_t elements = geometry.GetNumElementsPerVertex();
					const std::uint64_t vertices = geometry.GetNumVertices();
					if (fit.useIndices) {
						addedVertexBytes = (elements + 1) * vertices * 4;
						addedIndices = (addedIndices > 0 ? addedIndices : vertices) + 2;
					} else {
						addedVertexBytes = (elements + 1) * (vertices + 2) * 4;
					}
				}
				if (fit.vertexBytes + addedVertexBytes > maxVertexBytes || 2 * (fit.numIndices + addedIndices) > maxIndexBytes ||
					fit.numIndices + addedIndices > 65535) {
					break;
				}
				fit.vertexBytes += addedVertexBytes;
				fit.numIndices += addedIndices;
			}
			fit.count = n;
		}

		/** The first command needs no leading and the last no trailing join: their room is given back. */
		void LeaveOutOuterJoins(const RenderCommand& first, BatchFit& fit) noexcept
		{
			if (fit.numIndices <= 1) {
				const std::uint64_t twoVertices = std::uint64_t(first.GetGeometry().GetNumElementsPerVertex() + 1) * 8;
				if (fit.vertexBytes >= twoVertices) {
					fit.vertexBytes -= twoVertices;
				}
			} else {
				fit.numIndices -= 2;
			}
		}

		/**
			Copies the instance block of `candidate`'s command (at most one stride) into slot `k` of the
			batch's array: from where gathering found it, or for a command that was not ready through the
			command, which first commits its transformation and looks its references up again.
		*/
		void CopyInstance(const Candidate& candidate, const RenderBatcher::InstanceData& firstInstance, const RHI::ShaderProgram* firstProgram,
			std::uint32_t k, std::uint32_t stride, std::uint8_t* instancesData, std::uint32_t instancesSize)
		{
			// A command of the first one's program has an instance block of the same size.
			RenderBatcher::InstanceData source{const_cast<std::uint8_t*>(candidate.instanceData), firstInstance.size};
			if (candidate.instanceData == nullptr || candidate.program != firstProgram) [[unlikely]] {
				candidate.command->CommitTransformation();
				source = RenderBatcher::GetInstanceData(candidate.command->GetInstanceBlock());
			}
			const bool dataCopied = (stride != 0 && source.data != nullptr && instancesData != nullptr && std::uint64_t(k + 1) * stride <= instancesSize);
			HX_DEBUG_ASSERT(dataCopied);
			if (dataCopied) {
				// The source has the block's bytes without padding, at most one stride.
				std::memcpy(instancesData + std::size_t(k) * stride, source.data, source.size < stride ? source.size : stride);
			}
		}

		/**
			Writes the joined vertices and indices of a mesh batch (a batched program with more than one
			vertex attribute) into the streaming buffers; does nothing for a sprite batch, whose program
			builds each quad from the vertex index and the instance data.
		*/
		class MeshWriter
		{
		public:
			MeshWriter(RenderCommand& batch, const RHI::ShaderProgram& batchedProgram, const RenderCommand& first, const BatchFit& fit)
				: _geometry(batch.GetGeometry()), _meshBatch(RenderBatcher::GetVertexAttributeCount(batchedProgram) > 1), _count(fit.count),
				  _degenerate(fit.count > 1 && !fit.useIndices)
			{
				if (!_meshBatch) {
					return;
				}
				_geometry.SetVerticesDirty(true);
				_vertices = _geometry.AcquireVertexPointer(std::uint32_t(fit.vertexBytes / 4), first.GetGeometry().GetNumElementsPerVertex() + 1);
				if (fit.numIndices > 0) {
					_indices = _geometry.AcquireIndexPointer(std::uint32_t(fit.numIndices));
				}
				_indexCursor = _indices;
			}

			bool IsMeshBatch() const noexcept
			{
				return _meshBatch;
			}

			/** The vertices and indices of `command`, the `k`-th of the batch, with their joins. */
			void Append(const RenderCommand& command, std::uint32_t k)
			{
				if (!_meshBatch) {
					return;
				}
				const Geometry& geometry = command.GetGeometry();
				const std::uint32_t elements = geometry.GetNumElementsPerVertex();
				const std::uint32_t numVertices = geometry.GetNumVertices();
				const float* srcVtx = geometry.GetHostVertexPointer();
				HX_FATAL_ASSERT(srcVtx != nullptr);
				const std::uint16_t base = std::uint16_t(_writtenVertices);
				if (_vertices != nullptr) {
					// Every vertex counted is written, zeros where the command has none to give.
					auto vertexAt = [&](std::uint32_t i) {
						return (srcVtx != nullptr && i < numVertices ? srcVtx + std::size_t(i) * elements : nullptr);
					};
					if (_degenerate && k > 0) {
						_vertices = writeVertex(_vertices, vertexAt(0), elements, k);
						_writtenVertices++;
					}
					for (std::uint32_t i = 0; i < numVertices; i++) {
						_vertices = writeVertex(_vertices, vertexAt(i), elements, k);
					}
					_writtenVertices += numVertices;
					if (_degenerate && k + 1 < _count) {
						_vertices = writeVertex(_vertices, vertexAt(numVertices - 1), elements, k);
						_writtenVertices++;
					}
				}

				if (_indexCursor != nullptr) {
					const std::uint16_t* hostIndices = geometry.GetHostIndexPointer();
					const std::uint32_t commandIndices = geometry.GetNumIndices();
					// As many as the fit counted: its own indices, or one per vertex.
					const std::uint32_t count = (commandIndices > 0 ? commandIndices : numVertices);
					if (_count > 1 && k > 0) {
						*_indexCursor++ = std::uint16_t(base + (hostIndices != nullptr ? hostIndices[0] : 0));
					}
					for (std::uint32_t i = 0; i < count; i++) {
						*_indexCursor++ = std::uint16_t(base + (hostIndices != nullptr ? hostIndices[i] : i));
					}
					if (_count > 1 && k + 1 < _count && _indexCursor != _indices) {
						const std::uint16_t last = _indexCursor[-1];
						*_indexCursor++ = last;
					}
				}
			}

			/** Hands the written vertices and indices over to the device. */
			void Finish()
			{
				if (_meshBatch) {
					_geometry.ReleaseVertexPointer();
					_geometry.ReleaseIndexPointer();
				}
			}

		private:
			Geometry& _geometry;
			bool _meshBatch;
			std::uint32_t _count;
			bool _degenerate;
			float* _vertices = nullptr;
			std::uint16_t* _indices = nullptr;
			std::uint16_t* _indexCursor = nullptr;
			std::uint32_t _writtenVertices = 0;
		};

		/** The batch takes over `first`'s material state and scissor, and draws its `fit.count` instances. */
		void FinishBatch(RenderCommand& batch, const RenderCommand& first, const BatchFit& fit, bool meshBatch)
		{
			batch.CopyMaterialState(first);
			batch.SetScissorRect(first.GetScissorRect());
			batch.SetInstanceCount(0);
			Geometry& batchGeometry = batch.GetGeometry();
			if (!meshBatch) {
				// The batched program builds each quad from the vertex index and the instance data.
				batchGeometry.SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * fit.count);
				batchGeometry.SetIndexDrawParameters(0, 0);
			} else {
				const std::uint32_t firstElements = first.GetGeometry().GetNumElementsPerVertex();
				batchGeometry.SetDrawParameters(first.GetGeometry().GetPrimitiveType(), 0, std::uint32_t(fit.vertexBytes / ((firstElements + 1) * 4)));
				batchGeometry.SetNumElementsPerVertex(firstElements + 1);
				batchGeometry.SetIndexDrawParameters(std::uint32_t(fit.numIndices), 0);
			}
		}
	}

	RenderBatcher::RenderBatcher()
	{
		CreateBuffer(UboMaxSize);
	}

	RenderBatcher::~RenderBatcher() = default;

	void RenderBatcher::GetBatchSizeLimits(std::uint32_t& minBatchSize, std::uint32_t& maxBatchSize)
	{
		Application& application = GetApplication();
		std::uint32_t fixedBatchSize = application.GetAppConfiguration().fixedBatchSize;
		if (fixedBatchSize == 0) {
			const std::int32_t fixed = ServiceLocator::Get().GetRhiCapabilities().GetValue(RHI::RhiCapabilitiesBase::IntValues::FixedBatchSize);
			fixedBatchSize = (fixed > 0 ? std::uint32_t(fixed) : 0);
		}
		if (fixedBatchSize > 0) {
			minBatchSize = 2;
			maxBatchSize = fixedBatchSize;
		} else {
			minBatchSize = application.GetRenderingSettings().minBatchSize;
			maxBatchSize = application.GetRenderingSettings().maxBatchSize;
		}
		HX_DEBUG_ASSERT(minBatchSize > 1);
		HX_DEBUG_ASSERT(maxBatchSize >= minBatchSize);
	}

	std::uint32_t RenderBatcher::GetVertexAttributeCount(const RHI::ShaderProgram& program)
	{
		return std::uint32_t(program.GetAttributes().size());
	}

	std::uint32_t RenderBatcher::GetInstanceStride(RenderCommand& command)
	{
		const InstanceData instance = GetInstanceData(command.GetInstanceBlock());
		return (instance.size + 15u) & ~15u;
	}

	void RenderBatcher::ReportMissingInstanceBlock(const char* function)
	{
		::Haxel::Implementation::writeLogFormatted(Haxel::TraceLevel::Fatal, function, "Batched shader does not have an \"{}\" uniform block",
			RenderCommand::InstancesBlockName);
	}

	std::uint8_t* RenderBatcher::AcquireMemory(std::uint32_t bytes)
	{
		HX_FATAL_ASSERT(bytes <= UboMaxSize);
		for (ManagedBuffer& buffer : _buffers) {
			if (buffer.freeSpace >= bytes) {
				std::uint8_t* memory = buffer.buffer.get() + (buffer.size - buffer.freeSpace);
				buffer.freeSpace -= bytes;
				return memory;
			}
		}
		// A request beyond the usual size still gets memory of its own, never a slice that is too short.
		CreateBuffer(bytes > UboMaxSize ? bytes : UboMaxSize);
		ManagedBuffer& buffer = _buffers.back();
		buffer.freeSpace -= bytes;
		return buffer.buffer.get();
	}

	void RenderBatcher::CreateBuffer(std::uint32_t size)
	{
		ManagedBuffer& buffer = _buffers.emplace_back();
		buffer.size = size;
		buffer.freeSpace = size;
		buffer.buffer = std::make_unique<std::uint8_t[]>(size > 0 ? size : 1);
	}

	void RenderBatcher::Reset() noexcept
	{
		for (ManagedBuffer& buffer : _buffers) {
			buffer.freeSpace = buffer.size;
		}
	}

	bool RenderBatcher::BelongToOneRun(const Candidate& a, const Candidate& b, std::uint32_t splitLayer, bool layerByLayer) noexcept
	{
		const std::uint32_t layerA = std::uint32_t(a.sortKey >> 48);
		const std::uint32_t layerB = std::uint32_t(b.sortKey >> 48);
		if (layerByLayer && layerA != layerB) {
			return false;
		}
		// The scissor rectangle is not part of the material: commands clipped differently are drawn apart.
		return std::uint32_t(a.sortKey) == std::uint32_t(b.sortKey) && a.primitiveType == b.primitiveType
			&& a.primitiveType != RHI::PrimitiveType::LineStrip && (layerA < splitLayer) == (layerB < splitLayer)
			&& a.hasScissorRect == b.hasScissorRect && (!a.hasScissorRect || a.command->GetScissorRect() == b.command->GetScissorRect());
	}

	void RenderBatcher::CreateBatches(const CommandList& sorted, CommandList& batched, std::uint32_t splitLayer, bool layerByLayer)
	{
		std::uint32_t minBatch = 0, maxBatch = 0;
		GetBatchSizeLimits(minBatch, maxBatch);
		const std::size_t count = sorted.size();
		if (count < 2) {
			if (count == 1) {
				batched.push_back(sorted[0]);
			}
			return;
		}

		RenderCommand* const* const commands = sorted.data();
		CandidateGatherer gatherer(commands, count, _candidates);
		std::size_t start = 0;
		while (start < count) {
			// A run is walked only as far as the batch being collected needs: walked to its end first,
			// a long run's commands would have left the cache again before their batches read them.
			std::size_t runEnd = start + 1;
			bool runClosed = false;
			auto extendRun = [&](std::size_t target) {
				gatherer.GatherUpTo(target);
				const Candidate* candidates = gatherer.Data();
				while (!runClosed && runEnd < target) {
					if (runEnd < count && BelongToOneRun(candidates[runEnd - 1], candidates[runEnd], splitLayer, layerByLayer)) {
						runEnd++;
					} else {
						runClosed = true;
					}
				}
			};

			extendRun(start + minBatch);
			// A run shares its material hash, hence its program: the first command names it.
			const RHI::ShaderProgram* batchedProgram =
				(runEnd - start >= minBatch ? RenderResources::FindBatchedShader(commands[start]->GetMaterial().GetShaderProgram()) : nullptr);
			if (batchedProgram != nullptr) {
				const std::size_t limit = batchLimit(*batchedProgram, maxBatch);
				while (true) {
					// One command past the limit tells whether the run goes on beyond this batch.
					extendRun(start + limit + 1);
					if (start >= runEnd) {
						break;
					}
					const std::size_t remaining = runEnd - start;
					std::size_t candidatesEnd = runEnd;
					if (remaining > limit) {
						candidatesEnd = start + limit;
					} else if (remaining < minBatch) {
						break;
					}
					std::size_t taken = 1;
					batched.push_back(CollectCandidates(gatherer.Data() + start, gatherer.Data() + candidatesEnd, taken));
					start += taken;
				}
			}
			extendRun(count);
			for (; start < runEnd; start++) {
				batched.push_back(commands[start]);
			}
		}
	}

	RenderCommand* RenderBatcher::CollectCommands(RenderCommand* const* start, RenderCommand* const* end, RenderCommand* const*& nextStart)
	{
		HX_DEBUG_ASSERT(end > start);
		nextStart = start + 1;
		if (end <= start) {
			return *start;
		}
		CandidateGatherer gatherer(start, std::size_t(end - start), _candidates);
		gatherer.GatherUpTo(std::size_t(end - start));
		std::size_t taken = 1;
		RenderCommand* result = CollectCandidates(gatherer.Data(), gatherer.Data() + (end - start), taken);
		nextStart = start + taken;
		return result;
	}

	RenderCommand* RenderBatcher::CollectCandidates(const Candidate* start, const Candidate* end, std::size_t& taken)
	{
		taken = 1;
		RenderCommand& first = *start->command;
		RHI::ShaderProgram* batchedProgram = RenderResources::FindBatchedShader(first.GetMaterial().GetShaderProgram());
		RenderCommandPool* pool = RenderResources::GetRenderCommandPool();
		if (batchedProgram == nullptr) {
			LOGF("Unsupported shader for batch element");
			return &first;
		}
		if (pool == nullptr || end <= start) {
			return &first;
		}
		bool isNew = false;
		RenderCommand& batch = *pool->AcquireCommandFromPool(batchedProgram, isNew);

		RHI::UniformBlockCache* instanceBlock = first.GetInstanceBlock();
		batch.RefreshUniformLookups();
		const std::uint32_t stride = GetInstanceStride(first);
		RHI::UniformBlockCache* instancesBlock = batch.GetInstancesBlock();
		if (instancesBlock == nullptr) {
			ReportMissingInstanceBlock(HX_FUNCTION);
		}
		const std::uint32_t nonInstance = GetNonInstanceUniformsSize(batch, first, instanceBlock);

		BatchFit fit;
		fit.useIndices = GetApplication().GetRenderingSettings().batchingWithIndices;
		const std::uint32_t instanceCount = FitInstances(start, end, stride, instancesBlock, nonInstance, fit.useIndices);
		if (instanceCount == 0) {
			return &first;
		}
		FitGeometry(start, instanceCount, GetVertexAttributeCount(*first.GetMaterial().GetShaderProgram()) > 0, fit);
		if (fit.count == 0) {
			return &first;
		}

		// The instance array lives in the memory given here.
		std::uint8_t* const instancesData = GiveBatchMemory(batch, first, instanceBlock, instancesBlock, fit.count * stride, nonInstance, isNew);
		LeaveOutOuterJoins(first, fit);
		MeshWriter mesh(batch, *batchedProgram, first, fit);
		const std::uint32_t instancesSize = GetInstanceData(instancesBlock).size;
		const InstanceData firstInstance = GetInstanceData(instanceBlock);
		const RHI::ShaderProgram* firstProgram = first.GetMaterial().GetShaderProgram();
		for (std::uint32_t k = 0; k < CopyAhead && k < fit.count; k++) {
			PrefetchInstanceData(start[k], firstInstance.size);
		}
		for (std::uint32_t k = 0; k < fit.count; k++) {
			if (k + CopyAhead < fit.count) {
				PrefetchInstanceData(start[k + CopyAhead], firstInstance.size);
			}
			CopyInstance(start[k], firstInstance, firstProgram, k, stride, instancesData, instancesSize);
			mesh.Append(*start[k].command, k);
		}
		mesh.Finish();

		if (instancesBlock != nullptr) {
			instancesBlock->SetUsedSize(std::int32_t(fit.count * stride));
		}
		FinishBatch(batch, first, fit, mesh.IsMeshBatch());
		taken = fit.count;
		return &batch;
	}

	std::uint8_t* RenderBatcher::GiveBatchMemory(RenderCommand& batch, RenderCommand& first, RHI::UniformBlockCache* instanceBlock,
		RHI::UniformBlockCache* instancesBlock, std::uint32_t instanceBytes, std::uint32_t nonInstance, bool isNew)
	{
		Material& material = batch.GetMaterial();
		// A batch whose only block is its instance array gets the array straight in this frame's
		// streaming uniform buffer, where the draw reads it: each command's instance data is then
		// copied once, not into the batcher's memory first and from there again at the commit.
		if (instancesBlock != nullptr && instanceBytes > 0 && material.shaderUniformBlocks.GetUniformBlockCount() == 1) {
			instancesBlock->SetUsedSize(std::int32_t(instanceBytes));
			const std::int32_t uniformsSize = material.GetShaderProgram()->GetUniformsSize();
			std::uint8_t* uniforms = (uniformsSize > 0 ? AcquireMemory(std::uint32_t(uniformsSize)) : nullptr);
			if (material.PlaceUniformsData(uniforms, RenderResources::AllocateUniformRange(instanceBytes))) {
				CopyNonInstanceUniforms(batch, first, instanceBlock, isNew);
				return GetInstanceData(instancesBlock).data;
			}
		}
		material.SetUniformsDataPointer(AcquireMemory(nonInstance + instanceBytes));
		CopyNonInstanceUniforms(batch, first, instanceBlock, isNew);
		return GetInstanceData(instancesBlock).data;
	}

	bool RenderBatcher::BeginDirectBatch(RenderCommand& command, std::uint32_t count, DirectBatch& batch, RenderCommand* target)
	{
		batch = DirectBatch{};
		if (count == 0 || !GetApplication().GetRenderingSettings().batchingEnabled || command.GetMaterial().GetShaderProgram() == nullptr) {
			return false;
		}
		RHI::ShaderProgram* batchedProgram = RenderResources::FindBatchedShader(command.GetMaterial().GetShaderProgram());
		if (batchedProgram == nullptr || GetVertexAttributeCount(*batchedProgram) > 1) {
			return false;
		}
		RHI::UniformBlockCache* instanceBlock = command.GetInstanceBlock();
		if (instanceBlock == nullptr) {
			return false;
		}

		std::uint32_t minBatch = 0, maxBatch = 0;
		GetBatchSizeLimits(minBatch, maxBatch);
		const std::uint32_t limit = std::min(count, batchLimit(*batchedProgram, maxBatch));

		bool isNew = false;
		RenderCommand* batched = target;
		if (batched != nullptr) {
			if (batched->GetMaterial().GetShaderProgram() != batchedProgram) {
				batched->GetMaterial().SetShaderProgram(batchedProgram);
				isNew = true;
			}
		} else {
			RenderCommandPool* pool = RenderResources::GetRenderCommandPool();
			if (pool == nullptr) {
				return false;
			}
			batched = pool->AcquireCommandFromPool(batchedProgram, isNew);
		}
		batched->RefreshUniformLookups();
		RHI::UniformBlockCache* instancesBlock = batched->GetInstancesBlock();
		if (instancesBlock == nullptr) {
			ReportMissingInstanceBlock(HX_FUNCTION);
			return false;
		}

		const std::uint32_t stride = GetInstanceStride(command);
		const std::uint32_t nonInstance = GetNonInstanceUniformsSize(*batched, command, instanceBlock);
		const std::uint32_t instancesSize = GetInstanceData(instancesBlock).size;
		if (stride == 0 || nonInstance >= UboMaxSize) {
			return false;
		}
		std::uint32_t capacity = limit;
		capacity = std::min(capacity, (UboMaxSize - nonInstance) / stride);
		capacity = std::min(capacity, instancesSize / stride);
		if (capacity == 0) {
			return false;
		}

		batched->GetMaterial().SetUniformsDataPointer(AcquireMemory(nonInstance + capacity * stride));
		CopyNonInstanceUniforms(*batched, command, instanceBlock, isNew);
		batched->CopyMaterialState(command);
		batch = DirectBatch{batched, instancesBlock, GetInstanceData(instancesBlock).data, stride, capacity, 0};
		return true;
	}
}
