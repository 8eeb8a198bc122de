#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	class RenderCommand;

	/**
		Turns runs of equal render commands into one draw. After a viewport sorted its queue,
		CreateBatches() walks each sorted list and writes the batched list: neighbours with the same
		material hash, primitive type, scissor rectangle and side of the split layer are replaced by
		one command drawn with the batched variant of their program (registered with the render
		resources). Each merged command's "InstanceBlock" goes into the batched program's
		"InstancesBlock" array; mesh commands also have their vertices and indices joined into the
		streaming buffers. The batcher owns the memory behind the batched commands' uniforms, handed
		out during a frame and taken back by Reset(). Owned by the render resources; main thread only.
	*/
	class RenderBatcher
	{
	public:
		using CommandList = Haxel::Containers::SmallVector<RenderCommand*, 0>;

		/**
			Bytes of one uniform data block at most: the render resources set it to the device's used
			uniform block size before the batcher is made.
		*/
		static std::uint32_t UboMaxSize;

		/** A batched command that a game renderer fills itself (see BeginDirectBatch()). */
		struct DirectBatch
		{
			RenderCommand* command = nullptr;
			RHI::UniformBlockCache* instancesBlock = nullptr;
			std::uint8_t* instancesData = nullptr;
			/** Bytes from one instance to the next. */
			std::uint32_t stride = 0;
			/** Instances the block has room for. */
			std::uint32_t capacity = 0;
			/** Instances written so far: the caller's own counter. */
			std::uint32_t count = 0;
		};

		/** Where an instance block's bytes are and how many it has (without its alignment padding). */
		struct InstanceData
		{
			std::uint8_t* data = nullptr;
			std::uint32_t size = 0;
		};

		/**
			What the batcher reads of one command of a sorted list, gathered once into an array: the
			commands lie all over the heap, so each is read from memory once (with the lines of those
			ahead asked for meanwhile), and the runs, the fits and the copies then read the array.
		*/
		struct Candidate
		{
			RenderCommand* command;
			/** RenderCommand::GetReadyInstanceData(): final for the frame; null when the bytes are reached through the command. */
			const std::uint8_t* instanceData;
			/** The program, whose instance block gives the bytes' size. */
			const RHI::ShaderProgram* program;
			std::uint64_t sortKey;
			std::uint32_t primitiveType;
			std::uint32_t numIndices;
			bool hasScissorRect;
		};

		/** One memory block of UboMaxSize bytes. */
		RenderBatcher();
		~RenderBatcher();

		RenderBatcher(const RenderBatcher&) = delete;
		RenderBatcher& operator=(const RenderBatcher&) = delete;

		/**
			Appends `sorted` to `batched` with every batchable run replaced by its batches; the order is
			kept, each batch standing where its first command stood. Commands on either side of
			`splitLayer` (65536: no split) never share a batch, nor, with `layerByLayer`, commands of
			different layers (a queue drawn without a depth test interleaves its two lists by layer).
		*/
		void CreateBatches(const CommandList& sorted, CommandList& batched, std::uint32_t splitLayer, bool layerByLayer = false);
		/**
			One batch from the commands in [start, end), as many as fit; `nextStart` becomes the first
			command not taken. Returns the batched command, or the first command itself when not even it
			fits (it is then drawn alone).
		*/
		RenderCommand* CollectCommands(RenderCommand* const* start, RenderCommand* const* end, RenderCommand* const*& nextStart);
		/**
			Prepares a batched command drawing up to `count` instances like `command`, which the caller
			fills through `batch` (its instance counter starts at 0). `target` is used as the batched
			command when given, otherwise one comes from the command pool. False when batching is off or
			`command` cannot be batched (no program, no batched variant, a mesh variant, no instance
			block, no room).
		*/
		bool BeginDirectBatch(RenderCommand& command, std::uint32_t count, DirectBatch& batch, RenderCommand* target = nullptr);

		/** `bytes` of this frame's uniform memory (zeroed when first handed out); a new block is added when none has room. */
		std::uint8_t* AcquireMemory(std::uint32_t bytes);
		/** Adds a memory block of `size` bytes. */
		void CreateBuffer(std::uint32_t size);
		/** Every block is free again; at the end of each frame. */
		void Reset() noexcept;

		struct ManagedBuffer
		{
			std::uint32_t size = 0;
			std::uint32_t freeSpace = 0;
			std::unique_ptr<std::uint8_t[]> buffer;
		};
		const Haxel::Containers::SmallVector<ManagedBuffer, 1>& GetBuffers() const noexcept
		{
			return _buffers;
		}

		/**
			The smallest and largest number of commands a batch takes: 2 and the fixed batch size when
			the configuration or the device fixes one, otherwise the rendering settings' (4 and 585 by
			default). Limits out of order are reported and used as they are.
		*/
		static void GetBatchSizeLimits(std::uint32_t& minBatchSize, std::uint32_t& maxBatchSize);
		/** Bytes of a command's instance block without padding, rounded up to 16; 0 without one. */
		static std::uint32_t GetInstanceStride(RenderCommand& command);
		/** Logs at the Fatal level that a batched program lacks its "InstancesBlock", naming `function`. */
		static void ReportMissingInstanceBlock(const char* function);

		/** The bytes of `block` in its material's memory; empty for null. */
		static InstanceData GetInstanceData(RHI::UniformBlockCache* block)
		{
			if (block == nullptr) {
				return {};
			}
			const std::int32_t size = block->GetDataSize();
			return InstanceData{block->GetDataPointer(), size > 0 ? std::uint32_t(size) : 0};
		}
		/** Vertex attributes of `program`: 0 for sprites, which build their quads from the vertex index. */
		static std::uint32_t GetVertexAttributeCount(const RHI::ShaderProgram& program);

		// Defined by each backend (RenderBatcher.GL.cpp, RenderBatcher.Vulkan.cpp): what the batcher
		// takes over of a program's uniform blocks and samplers.

		/**
			Bytes the batched command's plain uniforms and shared blocks need: the batched program's
			plain uniforms, plus each block of `command` other than `instanceBlock` that the batched
			command has too (one it lacks is reported).
		*/
		static std::uint32_t GetNonInstanceUniformsSize(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock);
		/**
			Copies the shared blocks of `command` (other than `instanceBlock`) into `batchCommand`, and its
			samplers' units when they differ or `force` is set (a new batched command).
		*/
		static void CopyNonInstanceUniforms(RenderCommand& batchCommand, RenderCommand& command, RHI::UniformBlockCache* instanceBlock, bool force);

		using Candidates = Haxel::Containers::SmallVector<Candidate, 0>;

	private:
		Haxel::Containers::SmallVector<ManagedBuffer, 1> _buffers;
		/** The candidates of the list being batched; kept from frame to frame for its memory. */
		Candidates _candidates;

		/**
			Gives `batch` the memory of its uniforms for `instanceBytes` of instances after `nonInstance`
			bytes of plain uniforms and shared blocks, and takes over `first`'s shared values; returns
			where the instance array starts.
		*/
		std::uint8_t* GiveBatchMemory(RenderCommand& batch, RenderCommand& first, RHI::UniformBlockCache* instanceBlock,
			RHI::UniformBlockCache* instancesBlock, std::uint32_t instanceBytes, std::uint32_t nonInstance, bool isNew);

		/** CollectCommands() over gathered candidates; `taken` becomes the number of candidates consumed. */
		RenderCommand* CollectCandidates(const Candidate* start, const Candidate* end, std::size_t& taken);

		/** Whether neighbours `a` and `b` of a sorted list may share a batch. */
		static bool BelongToOneRun(const Candidate& a, const Candidate& b, std::uint32_t splitLayer, bool layerByLayer) noexcept;
	};
}
