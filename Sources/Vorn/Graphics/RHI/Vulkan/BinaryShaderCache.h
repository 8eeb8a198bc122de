#pragma once

#include "Shared/Containers/StringView.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include <cstdint>

namespace Vorn
{
	/**
		The Vulkan build's binary shader cache: it exists so that the render resources look the same
		in both builds, but it is always disabled. The built-in programs come as SPIR-V in the program,
		so there is nothing to compile at start-up and nothing to keep between runs: no folder is read
		or written, whatever folder the configuration names.
	*/
	class BinaryShaderCache
	{
	public:
		explicit BinaryShaderCache(Haxel::Containers::StringView path) noexcept
		{
			(void)path;
		}

		/** The process's cache, which the render resources own and install here while it exists; null otherwise. */
		static BinaryShaderCache* Get() noexcept
		{
			return Installed();
		}
		static void Install(BinaryShaderCache* cache) noexcept
		{
			Installed() = cache;
		}

		/** Always empty: the cache is disabled. */
		Haxel::Containers::StringView GetCachePath() const noexcept
		{
			return {};
		}
		bool IsAvailable() const noexcept
		{
			return false;
		}
		std::uint64_t GetDeviceHash() const noexcept
		{
			return 0;
		}
		/** Nothing is stored: always a miss. */
		bool LoadFromCache(const char* shaderName, std::uint64_t version, RHI::Vulkan::VulkanShaderProgram* program,
			RHI::Vulkan::VulkanShaderProgram::Introspection introspection) noexcept
		{
			(void)shaderName;
			(void)version;
			(void)program;
			(void)introspection;
			return false;
		}
		void SaveToCache(const char* shaderName, std::uint64_t version, RHI::Vulkan::VulkanShaderProgram* program) noexcept
		{
			(void)shaderName;
			(void)version;
			(void)program;
		}
		/** There is no folder to prune. */
		std::uint32_t Prune() noexcept
		{
			return 0;
		}

	private:
		static BinaryShaderCache*& Installed() noexcept
		{
			static BinaryShaderCache* installed = nullptr;
			return installed;
		}
	};
}
