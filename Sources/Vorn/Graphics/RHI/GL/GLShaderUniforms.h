#pragma once

#include "Shared/Containers/String.h"
#include "Vorn/Base/StaticHashMap.h"
#include "Vorn/Graphics/RHI/GL/GLNamedCaches.h"
#include "Vorn/Graphics/RHI/GL/GLUniformBlockCache.h"
#include "Vorn/Graphics/RHI/GL/GLUniformCache.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	class GLShaderProgram;

	/**
		A material's plain uniforms and samplers of one program: a cache per uniform, found by name,
		each pointing into the material's data block. Values reach GL only when a draw commits them,
		and then only the dirty ones. Main thread only.

		Name lists (`includeOnly`, `exclude`) are packed: names one after another, each ending in a
		NUL, the list ending with an empty name, e.g. "uProjectionMatrix\0uViewMatrix\0".
	*/
	class GLShaderUniforms
	{
	public:
		/** Caches one material holds; further uniforms are reported and left out. */
		static constexpr std::uint32_t UniformCachesHashSize = 16;

		/** The map that files the names: it decides which caches are kept and their order. */
		using UniformNameMap = StaticHashMap<Haxel::Containers::String, const GLUniform*, UniformCachesHashSize, FNV1aHashFunc>;
		/** The caches kept, in the name map's slot order; the engine's programs have one plain uniform besides the camera's (their sampler). */
		using UniformCacheMap = GLNamedCaches<GLUniformCache, 1, Implementation::UniformNameOf>;

		GLShaderUniforms() noexcept;
		GLShaderUniforms(GLShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);

		GLShaderUniforms(const GLShaderUniforms&) = delete;
		GLShaderUniforms& operator=(const GLShaderUniforms&) = delete;

		/** Uses `program` from now on: the caches are made again (when the program has its interface imported). */
		void SetProgram(GLShaderProgram* program, const char* includeOnly = nullptr, const char* exclude = nullptr);
		/** Makes a cache for each of the program's plain uniforms that the lists let through. */
		void ImportUniforms(const char* includeOnly, const char* exclude);
		/** The cache of `name`; null when the program has no such uniform (silently) or there is no program (logged). */
		GLUniformCache* GetUniform(const char* name);
		/** Gives the caches consecutive slices of `dataPointer`, in slot order, each as large as its uniform. */
		void SetUniformsDataPointer(std::uint8_t* dataPointer);
		/** Uploads the dirty values, when something may have changed since the last commit. */
		void CommitUniforms();

		GLShaderProgram* GetProgram() const noexcept { return _program; }
		std::uint32_t GetUniformCount() const noexcept { return _uniformCaches.size(); }
		UniformCacheMap& GetCaches() noexcept { return _uniformCaches; }
		/** Marks every cache dirty, so that the next commit uploads them all. */
		void SetDirty(bool isDirty) noexcept;

	private:
		GLShaderProgram* _program;
		bool _uniformsChanged;
		UniformCacheMap _uniformCaches;
	};

	namespace Implementation
	{
		/** Whether the packed name list `list` holds `name` (names compared over at most 128 characters). */
		bool packedListContains(const char* list, const char* name) noexcept;
	}
}
