#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/RenderBackend.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		The streaming buffers every frame writes its vertices, indices and uniform-block data into:
		callers take ranges with AcquireMemory() and write at mapBase + offset; the ranges live for one
		frame. The run loop calls FlushUnmap() before drawing (the data reaches the device), Remap()
		after drawing and WaitForCurrentSection() after the frame is presented.

		Three ways of feeding the device, chosen once: host copies uploaded at the flush (written
		straight into the buffer where the backend keeps its bytes on the host itself), buffers
		mapped each frame and flushed explicitly, or persistently mapped buffers of three sections
		used in turn, each fenced after drawing so that the CPU never writes what the device may still
		read. A frame that needs more than a buffer holds gets another buffer of that type, which
		stays for the rest of the run. Owned by the render resources; main thread only.
	*/
	class RenderBuffersManager
	{
	public:
		enum class BufferTypes : std::int32_t
		{
			Array = 0,
			ElementArray = 1,
			Uniform = 2,

			Count
		};

		/** Sections of a persistently mapped buffer, written one frame after the other. */
		static constexpr std::uint32_t SectionCount = 3;
		/** How long WaitForCurrentSection() waits for the device at a time, in nanoseconds. */
		static constexpr std::uint64_t FenceTimeout = 1000000000;

		struct BufferSpecifications
		{
			BufferTypes type = BufferTypes::Array;
			/** RHI::BufferTarget. */
			std::uint32_t target = 0;
			/** RHI::MapFlags of the per-frame mapping; 0 when the buffers are not mapped. */
			std::uint32_t mapFlags = 0;
			/** RHI::BufferUsage. */
			std::uint32_t usage = 0;
			/** Bytes one buffer holds per frame. */
			std::uint32_t maxSize = 0;
			/** Alignment of every range's offset, at least 1. */
			std::uint32_t alignment = 1;
			bool persistent = false;
		};

		/** A range handed to a caller: `size` bytes at `offset` of `object`, written at mapBase + offset. Empty: no object. */
		using Parameters = RHI::BufferRange;

		RenderBuffersManager(bool useBufferMapping, bool usePersistentMapping, std::uint32_t vboMaxSize, std::uint32_t iboMaxSize);
		~RenderBuffersManager();

		RenderBuffersManager(const RenderBuffersManager&) = delete;
		RenderBuffersManager& operator=(const RenderBuffersManager&) = delete;

		/**
			`bytes` of this frame's space in a buffer of `type`, at an offset aligned to `alignment` when
			that is a multiple of the type's own alignment (otherwise, and for 0, to the type's). A
			request larger than the type's buffers is refused with an error: the range is empty.
		*/
		Parameters AcquireMemory(BufferTypes type, std::uint32_t bytes, std::uint32_t alignment);

		/** Ends the frame's writing: the bytes written reach the device (flushed, unmapped or uploaded). */
		void FlushUnmap();
		/** Makes the buffers writable for the next frame; with persistent mapping, fences the section just drawn and moves on. */
		void Remap();
		/**
			Waits until the device has finished with the section about to be written. A wait that times
			out is logged and waited again: the section is never written while the device may read it.
		*/
		void WaitForCurrentSection();

		const BufferSpecifications& GetSpecifications(BufferTypes type) const noexcept;

		bool UsesPersistentMapping() const noexcept
		{
			return _usePersistentMapping;
		}
		std::uint32_t GetCurrentSection() const noexcept
		{
			return _currentSection;
		}
		/** GPU buffers of `type` made so far (one at the start; more when frames needed them). */
		std::uint32_t GetBufferCount(BufferTypes type) const noexcept;

		/** Test seam: replaces the device wait of WaitForCurrentSection(); null restores it. */
		using FenceWaitFunction = RHI::GpuFence::WaitResult (*)(RHI::GpuFence::Handle fence, std::uint64_t timeoutNanoseconds);
		static void SetFenceWait(FenceWaitFunction wait) noexcept;

	private:
		struct ManagedBuffer
		{
			BufferTypes type = BufferTypes::Array;
			std::unique_ptr<RHI::BufferObject> object;
			/** Usable bytes per frame. */
			std::uint32_t size = 0;
			std::uint32_t freeSpace = 0;
			/** Start of this frame's section (0 unless persistent). */
			std::uint32_t offset = 0;
			/** Byte 0 of the mapping, of the host copy or of the object's own host storage; null while unmapped. */
			std::uint8_t* mapBase = nullptr;
			/** The host copy, when neither mapping nor persistence is used and the object keeps no host storage itself. */
			std::unique_ptr<std::uint8_t[]> hostBuffer;
		};

		BufferSpecifications _specs[std::int32_t(BufferTypes::Count)];
		Haxel::Containers::SmallVector<ManagedBuffer, 4> _buffers;
		bool _usePersistentMapping;
		std::uint32_t _currentSection;
		RHI::GpuFence::Handle _fences[SectionCount];

		void CreateBuffer(const BufferSpecifications& specs);
		/** Takes the range from `buffer` when it fits; false otherwise. */
		static bool TakeRange(ManagedBuffer& buffer, std::uint32_t bytes, std::uint32_t alignment, Parameters& range) noexcept;
	};
}
