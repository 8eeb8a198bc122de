#pragma once

#include "Shared/Containers/SmallVector.h"

#include <cstdint>

namespace Vorn
{
	/**
		Joins compatible render commands into instanced batches and hands out the uniform-buffer
		space they need. Space is taken during a frame and given back at its end by Reset().
		Main thread only.
	*/
	class RenderBatcher
	{
	public:
		/** Each managed uniform buffer holds `bufferSize` bytes (the device's largest uniform block). */
		explicit RenderBatcher(std::uint32_t bufferSize) noexcept : _bufferSize(bufferSize) {}

		/** Takes `size` bytes of uniform space, adding a buffer when none has room; -1 when a buffer is too small for it. */
		std::int64_t AcquireUniformSpace(std::uint32_t size);
		/** Marks every managed buffer free again. */
		void Reset() noexcept;

		struct ManagedBuffer
		{
			std::uint32_t size = 0;
			std::uint32_t freeSpace = 0;
		};
		Haxel::Containers::ArrayView<const ManagedBuffer> GetBuffers() const noexcept
		{
			return _buffers;
		}

	private:
		std::uint32_t _bufferSize;
		Haxel::Containers::SmallVector<ManagedBuffer, 1> _buffers;
	};
}
