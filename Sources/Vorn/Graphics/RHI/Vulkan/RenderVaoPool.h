#pragma once

#include <cstdint>

namespace Vorn
{
	/**
		The Vulkan build's vertex-array pool. Vulkan has no vertex-array objects (a pipeline carries its
		vertex layout), so no draw binds a record of it; it keeps the configured capacity so that the
		render resources are made and disposed the same way in both builds.
	*/
	class RenderVaoPool
	{
	public:
		explicit RenderVaoPool(std::uint32_t size) noexcept : _size(size) {}

		/** The process's pool, which the render resources own and install here while it exists; null otherwise. */
		static RenderVaoPool* Get() noexcept
		{
			return Installed();
		}
		static void Install(RenderVaoPool* pool) noexcept
		{
			Installed() = pool;
		}

		std::uint32_t GetSize() const noexcept
		{
			return _size;
		}

	private:
		std::uint32_t _size;

		static RenderVaoPool*& Installed() noexcept
		{
			static RenderVaoPool* installed = nullptr;
			return installed;
		}
	};
}
