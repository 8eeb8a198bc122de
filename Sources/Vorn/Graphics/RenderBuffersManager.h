#pragma once

#include "Shared/Containers/SmallVector.h"

#include <cstdint>
#include <memory>

namespace Vorn
{
	/**
		The streaming vertex and index buffers that every frame's batches write into. A frame takes
		space with AcquireMemory(); the run loop then calls FlushUnmap() before drawing, Remap() after
		it and WaitForCurrentSection() after the buffer swap. With persistent mapping each buffer is
		split into three sections used in turn, so the CPU never writes what the GPU may still read.

		The memory is a CPU copy for now; nothing is uploaded until the renderer that draws from it
		exists. Main thread only.
	*/
	class RenderBuffersManager
	{
	public:
		enum class BufferType : std::int32_t
		{
			Array = 0,
			ElementArray = 1,

			Count
		};

		static constexpr std::uint32_t SectionCount = 3;

		struct BufferSpecs
		{
			BufferType type = BufferType::Array;
			/** Bytes one frame may write. */
			std::uint32_t maxSize = 0;
		};

		struct Allocation
		{
			/** Null when the frame's space is used up. */
			std::uint8_t* data = nullptr;
			/** Byte offset of `data` in the buffer. */
			std::uint32_t offset = 0;
		};

		/** `useBufferMapping` (map rather than upload) changes nothing while the buffers are a CPU copy, so it is not kept. */
		RenderBuffersManager(bool useBufferMapping, bool usePersistentMapping, std::uint32_t vboMaxSize, std::uint32_t iboMaxSize);
		~RenderBuffersManager();

		RenderBuffersManager(const RenderBuffersManager&) = delete;
		RenderBuffersManager& operator=(const RenderBuffersManager&) = delete;

		/** `size` bytes of the frame's space in a buffer of that type (aligned to 4 bytes). */
		Allocation AcquireMemory(BufferType type, std::uint32_t size);

		/** Ends the frame's writing: every buffer's used range is handed over and its used counter cleared. */
		void FlushUnmap();
		/** Makes the buffers writable for the next frame (the next section with persistent mapping). */
		void Remap();
		/** Waits until the GPU no longer reads the section that will be written next; a failed wait is logged and the frame goes on. */
		void WaitForCurrentSection();

		bool UsesPersistentMapping() const noexcept
		{
			return _usePersistentMapping;
		}
		std::uint32_t GetCurrentSection() const noexcept
		{
			return _currentSection;
		}
		/** Bytes written into a buffer type since the last FlushUnmap(). */
		std::uint32_t GetUsedSize(BufferType type) const noexcept;

	private:
		struct ManagedBuffer
		{
			BufferType type = BufferType::Array;
			std::unique_ptr<std::uint8_t[]> memory;
			/** Where the frame writes; null while unmapped. */
			std::uint8_t* mapBase = nullptr;
			/** Start of the current section. */
			std::uint32_t offset = 0;
			std::uint32_t freeSpace = 0;
			std::uint32_t usedSize = 0;
		};

		BufferSpecs _specs[std::int32_t(BufferType::Count)];
		ManagedBuffer _buffers[std::int32_t(BufferType::Count)];
		bool _usePersistentMapping;
		std::uint32_t _currentSection = 0;
	};
}
