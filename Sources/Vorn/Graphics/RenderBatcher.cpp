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

		/** How many commands ahead the walks over a sorted list ask for the memory they will read. */
		constexpr std::size_t PrefetchDistance = 8;

		/** Asks for the lines a run walk reads of `command`: its key and layer, its scissor and its geometry. */
		inline void prefetchCommand(const RenderCommand* command) noexcept
		{
			__builtin_prefetch(command);
			__builtin_prefetch(&command->GetScissorRect());
			__builtin_prefetch(&command->GetGeometry());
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

	RenderBatcher::InstanceData RenderBatcher::GetInstanceData(RHI::UniformBlockCache* block)
	{
		if (block == nullptr) {
			return {};
		}
		const std::int32_t size = block->GetDataSize();
		return InstanceData{block->GetDataPointer(), size > 0 ? std::uint32_t(size) : 0};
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

	bool RenderBatcher::BelongToOneRun(const RenderCommand& a, const RenderCommand& b, std::uint32_t splitLayer, bool layerByLayer) noexcept
	{
		if (layerByLayer && a.GetLayer() != b.GetLayer()) {
			return false;
		}
		const std::uint32_t primitive = a.GetGeometry().GetPrimitiveType();
		// The scissor rectangle is not part of the material: commands clipped differently are drawn apart.
		return std::uint32_t(a.GetSortKey()) == std::uint32_t(b.GetSortKey()) && primitive == b.GetGeometry().GetPrimitiveType()
			&& primitive != RHI::PrimitiveType::LineStrip && (a.GetLayer() < splitLayer) == (b.GetLayer() < splitLayer)
			&& a.GetScissorRect() == b.GetScissorRect();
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
		std::size_t start = 0;
		while (start < count) {
			// A run is walked only as far as the batch being collected needs: walked to its end first,
			// a long run's commands would have left the cache again before their batches read them.
			std::size_t runEnd = start + 1;
			bool runClosed = false;
			auto extendRun = [&](std::size_t target) {
				while (!runClosed && runEnd < target) {
					if (runEnd < count && BelongToOneRun(*commands[runEnd - 1], *commands[runEnd], splitLayer, layerByLayer)) {
						runEnd++;
						// Commands lie all over the heap: the ones a few steps ahead are fetched meanwhile.
						if (runEnd + PrefetchDistance < count) {
							prefetchCommand(commands[runEnd + PrefetchDistance]);
						}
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
					RenderCommand* const* nextStart = nullptr;
					batched.push_back(CollectCommands(commands + start, commands + candidatesEnd, nextStart));
					start = std::size_t(nextStart - commands);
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
		RenderCommand& first = **start;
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
		batch.GetInstanceBlock();
		const std::uint32_t stride = GetInstanceStride(first);
		RHI::UniformBlockCache* instancesBlock = batch.GetInstancesBlock();
		if (instancesBlock == nullptr) {
			ReportMissingInstanceBlock(HX_FUNCTION);
		}
		const std::uint32_t nonInstance = GetNonInstanceUniformsSize(batch, first, instanceBlock);

		// How many commands the instance array and the uniform memory hold.
		bool useIndices = GetApplication().GetRenderingSettings().batchingWithIndices;
		const InstanceData instances = GetInstanceData(instancesBlock);
		std::uint32_t instanceCount = 0;
		std::uint64_t instanceBytes = 0;
		for (RenderCommand* const* candidate = start; candidate < end; candidate++) {
			if (end - candidate > std::ptrdiff_t(PrefetchDistance)) {
				prefetchCommand(candidate[PrefetchDistance]);
			}
			if ((*candidate)->GetGeometry().GetNumIndices() > 0) {
				useIndices = true;
			}
			if (instancesBlock == nullptr && stride != 0) {
				break;
			}
			instanceBytes += stride;
			if ((instancesBlock != nullptr && instanceBytes > instances.size) || nonInstance + instanceBytes > UboMaxSize) {
				break;
			}
			instanceCount++;
		}
		if (instanceCount == 0) {
			return &first;
		}

		// How many of those the streaming vertex and index buffers hold.
		const bool hasAttributes = (GetVertexAttributeCount(*first.GetMaterial().GetShaderProgram()) > 0);
		const std::uint64_t maxVertexBytes = maxBufferSize(BufferTypes::Array);
		const std::uint64_t maxIndexBytes = maxBufferSize(BufferTypes::ElementArray);
		std::uint64_t vertexBytes = 0;
		std::uint64_t numIndices = 0;
		std::uint32_t n = 0;
		for (; n < instanceCount; n++) {
			const Geometry& geometry = start[n]->GetGeometry();
			const std::uint64_t elements = geometry.GetNumElementsPerVertex();
			const std::uint64_t vertices = geometry.GetNumVertices();
			std::uint64_t addedVertexBytes = 0;
			std::uint64_t addedIndices = 0;
			if (hasAttributes && useIndices) {
				addedVertexBytes = (elements + 1) * vertices * 4;
				addedIndices = (geometry.GetNumIndices() > 0 ? geometry.GetNumIndices() : vertices) + 2;
			} else if (hasAttributes) {
				addedVertexBytes = (elements + 1) * (vertices + 2) * 4;
				addedIndices = geometry.GetNumIndices();
			} else {
				addedIndices = geometry.GetNumIndices();
			}
			if (vertexBytes + addedVertexBytes > maxVertexBytes || 2 * (numIndices + addedIndices) > maxIndexBytes || numIndices + addedIndices > 65535) {
				break;
			}
			vertexBytes += addedVertexBytes;
			numIndices += addedIndices;
		}
		if (n == 0) {
			return &first;
		}

		batch.GetMaterial().SetUniformsDataPointer(AcquireMemory(std::uint32_t(nonInstance + std::uint64_t(n) * stride)));
		CopyNonInstanceUniforms(batch, first, instanceBlock, isNew);
		// The instance array lives in the memory just given.
		std::uint8_t* const instancesData = GetInstanceData(instancesBlock).data;

		// The first command needs no leading and the last no trailing join.
		const std::uint32_t firstElements = first.GetGeometry().GetNumElementsPerVertex();
		if (numIndices <= 1) {
			const std::uint64_t twoVertices = std::uint64_t(firstElements + 1) * 8;
			if (vertexBytes >= twoVertices) {
				vertexBytes -= twoVertices;
			}
		} else {
			numIndices -= 2;
		}

		Geometry& batchGeometry = batch.GetGeometry();
		const bool meshBatch = (GetVertexAttributeCount(*batchedProgram) > 1);
		float* vertices = nullptr;
		std::uint16_t* indices = nullptr;
		if (meshBatch) {
			batchGeometry.SetVerticesDirty(true);
			vertices = batchGeometry.AcquireVertexPointer(std::uint32_t(vertexBytes / 4), firstElements + 1);
			if (numIndices > 0) {
				indices = batchGeometry.AcquireIndexPointer(std::uint32_t(numIndices));
			}
		}
		const bool degenerate = (n > 1 && !useIndices);

		std::uint32_t writtenVertices = 0;
		std::uint16_t* indexCursor = indices;
		for (std::uint32_t k = 0; k < n; k++) {
			RenderCommand& command = *start[k];
			// The instance data of a command a few steps ahead: its block's record, then its bytes
			// (the commands themselves are in the cache since the fits above).
			if (k + PrefetchDistance < n) {
				if (const RHI::UniformBlockCache* block = start[k + PrefetchDistance]->GetResolvedInstanceBlock(); block != nullptr) {
					__builtin_prefetch(block);
				}
			}
			if (k + PrefetchDistance / 2 < n) {
				const InstanceData ahead = GetInstanceData(start[k + PrefetchDistance / 2]->GetResolvedInstanceBlock());
				if (ahead.data != nullptr) {
					__builtin_prefetch(ahead.data);
					__builtin_prefetch(ahead.data + 64);
				}
			}
			command.CommitTransformation();

			const InstanceData source = GetInstanceData(command.GetInstanceBlock());
			const bool dataCopied = (stride != 0 && source.data != nullptr && instancesData != nullptr && std::uint64_t(k + 1) * stride <= instances.size);
			HX_DEBUG_ASSERT(dataCopied);
			if (dataCopied) {
				// The source has the block's bytes without padding, at most one stride.
				std::memcpy(instancesData + std::size_t(k) * stride, source.data, source.size < stride ? source.size : stride);
			}

			if (!meshBatch) {
				continue;
			}
			const Geometry& geometry = command.GetGeometry();
			const std::uint32_t elements = geometry.GetNumElementsPerVertex();
			const std::uint32_t numVertices = geometry.GetNumVertices();
			const float* sourceVertices = geometry.GetHostVertexPointer();
			if (sourceVertices == nullptr) {
				LOGF("FATAL_ASSERT(srcVtx != nullptr)");
			}
			const std::uint16_t base = std::uint16_t(writtenVertices);
			if (vertices != nullptr) {
				// Every vertex counted is written, zeros where the command has none to give.
				auto vertexAt = [&](std::uint32_t i) {
					return (sourceVertices != nullptr && i < numVertices ? sourceVertices + std::size_t(i) * elements : nullptr);
				};
				if (degenerate && k > 0) {
					vertices = writeVertex(vertices, vertexAt(0), elements, k);
					writtenVertices++;
				}
				for (std::uint32_t i = 0; i < numVertices; i++) {
					vertices = writeVertex(vertices, vertexAt(i), elements, k);
				}
				writtenVertices += numVertices;
				if (degenerate && k + 1 < n) {
					vertices = writeVertex(vertices, vertexAt(numVertices - 1), elements, k);
					writtenVertices++;
				}
			}

			if (indexCursor != nullptr) {
				const std::uint16_t* hostIndices = geometry.GetHostIndexPointer();
				const std::uint32_t commandIndices = geometry.GetNumIndices();
				// As many as the fit counted: its own indices, or one per vertex.
				const std::uint32_t count = (commandIndices > 0 ? commandIndices : numVertices);
				if (n > 1 && k > 0) {
					*indexCursor++ = std::uint16_t(base + (hostIndices != nullptr ? hostIndices[0] : 0));
				}
				for (std::uint32_t i = 0; i < count; i++) {
					*indexCursor++ = std::uint16_t(base + (hostIndices != nullptr ? hostIndices[i] : i));
				}
				if (n > 1 && k + 1 < n && indexCursor != indices) {
					const std::uint16_t last = indexCursor[-1];
					*indexCursor++ = last;
				}
			}
		}

		if (instancesBlock != nullptr) {
			instancesBlock->SetUsedSize(std::int32_t(n * stride));
		}
		if (meshBatch) {
			batchGeometry.ReleaseVertexPointer();
			batchGeometry.ReleaseIndexPointer();
		}

		batch.CopyMaterialState(first);
		batch.SetScissorRect(first.GetScissorRect());
		batch.SetInstanceCount(0);
		if (!meshBatch) {
			// The batched program builds each quad from the vertex index and the instance data.
			batchGeometry.SetDrawParameters(RHI::PrimitiveType::Triangles, 0, 6 * n);
			batchGeometry.SetIndexDrawParameters(0, 0);
		} else {
			batchGeometry.SetDrawParameters(first.GetGeometry().GetPrimitiveType(), 0, std::uint32_t(vertexBytes / ((firstElements + 1) * 4)));
			batchGeometry.SetNumElementsPerVertex(firstElements + 1);
			batchGeometry.SetIndexDrawParameters(std::uint32_t(numIndices), 0);
		}
		nextStart = start + n;
		return &batch;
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
		batched->GetInstanceBlock();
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
