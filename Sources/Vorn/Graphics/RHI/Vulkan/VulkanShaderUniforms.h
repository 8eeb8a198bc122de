#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformCache.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanShaderProgram;

	/**
		A material's loose uniforms and samplers of one program: a cache per uniform, in the order of
		the program's uniform table, found by name, each pointing into the material's data block.
		Nothing is uploaded here: CommitUniforms() tells the program where the values changed since the
		last commit live, and the next draw gathers them into the uniform ring. Main thread only.

		Name lists (`includeOnly`, `exclude`) are packed: names one after another, each ending in a
		NUL, the list ending with an empty name, e.g. "uProjectionMatrix\0uViewMatrix\0".
	*/
	class VulkanShaderUniforms
	{
	public:
		VulkanShaderUniforms() noexcept;
		explicit VulkanShaderUniforms(VulkanShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);

		VulkanShaderUniforms(const VulkanShaderUniforms&) = delete;
		VulkanShaderUniforms& operator=(const VulkanShaderUniforms&) = delete;

		/** Uses `program` from now on: the caches are made again when the program is loaded, emptied otherwise. */
		void SetProgram(VulkanShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);
		/** A cache for each of the program's uniforms that the lists let through. */
		void ImportUniforms(const char* includeOnly, const char* exclude);
		/** The first cache of exactly that name; null, without a message, when there is none. */
		VulkanUniformCache* GetUniform(const char* name) noexcept;
		/** Gives the caches consecutive slices of `dataPointer`, each as large as its uniform. */
		void SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept;
		/**
			When a cache was looked up since the last commit: the program becomes the current one, and
			the program learns where each dirty loose value lives (the values are read at the draw).
		*/
		void CommitUniforms();

		VulkanShaderProgram* GetProgram() const noexcept
		{
			return _program;
		}
		std::uint32_t GetUniformCount() const noexcept
		{
			return std::uint32_t(_caches.size());
		}
		/**
			In the order of the program's uniform table; every render command holds one such list, so it
			keeps as many caches as the program declares, the first two inside the list.
		*/
		using Caches = Haxel::Containers::SmallVector<VulkanUniformCache, 2>;
		Caches& GetCaches() noexcept
		{
			return _caches;
		}
		/** Marks every cache dirty (or clean); a dirty mark also counts as a look-up. */
		void SetDirty(bool isDirty) noexcept;
		bool IsLookedUp() const noexcept
		{
			return _lookedUp;
		}
		void SetLookedUp(bool lookedUp) noexcept
		{
			_lookedUp = lookedUp;
		}

	private:
		VulkanShaderProgram* _program;
		bool _lookedUp;
		Caches _caches;
	};

	namespace Implementation
	{
		/** Whether the packed name list `list` holds `name`. */
		bool packedListContains(const char* list, const char* name) noexcept;
	}
}
