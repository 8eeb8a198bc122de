#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		The vertex-array objects that draws borrow, at most `size` of them. For now it only keeps its
		capacity; arrays are made when the renderer that binds them exists.
	*/
	class RenderVaoPool
	{
	public:
		explicit RenderVaoPool(std::uint32_t size) noexcept : _size(size) {}

		std::uint32_t GetSize() const noexcept
		{
			return _size;
		}

	private:
		std::uint32_t _size;
	};
}
