/*
 * Files a program's uniforms by name and sends their values to GL in one go. SetProgram() makes
 * the caches, SetUniformsDataPointer() gives each its place in the material's memory, callers
 * fetch a cache through GetUniform() to set it, and CommitUniforms() uploads. The flag
 * _uniformsChanged ties these together: each step that may alter a value raises it, and a
 * completed commit lowers it, so that an unchanged material costs a commit no walk over its
 * caches.
 */
#include "Vorn/Graphics/RHI/GL/GLShaderUniforms.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLShaderProgram.h"

#include <cstring>

namespace Vorn::RHI::GL
{
	namespace Implementation
	{
		bool packedListContains(const char* list, const char* name) noexcept
		{
			constexpr std::size_t MaxComparedLength = 128;
			// Each step skips a name and its NUL: after "uA" the next entry starts 3 bytes on. The
			// empty name stops the walk, so a list must end in two NULs.
			for (const char* entry = list; *entry != '\0'; entry += std::strlen(entry) + 1) {
				if (std::strncmp(entry, name, MaxComparedLength) == 0) {
					return true;
				}
			}
			return false;
		}
	}

	GLShaderUniforms::GLShaderUniforms() noexcept : _program(nullptr), _uniformsChanged(false) {}

	GLShaderUniforms::GLShaderUniforms(GLShaderProgram* program, const char* includeOnly, const char* exclude) : GLShaderUniforms()
	{
		SetProgram(program, includeOnly, exclude);
	}

	void GLShaderUniforms::SetProgram(GLShaderProgram* program, const char* includeOnly, const char* exclude)
	{
		HX_ASSERT(program != nullptr, , "Assertion (shaderProgram != nullptr) failed");
		_program = program;
		_uniformCaches.clear();
		_uniformsChanged = true;
		if (program->GetStatus() == GLShaderProgram::Status::LinkedWithIntrospection) {
			ImportUniforms(includeOnly, exclude);
		}
	}

	void GLShaderUniforms::ImportUniforms(const char* includeOnly, const char* exclude)
	{
		if (_program == nullptr) {
			return;
		}
		// The names are filed as in a map of UniformCachesHashSize slots (whose order the data layout
		// follows, and which reports a uniform it has no room for); only the caches are kept.
		UniformNameMap filed;
		// Caches of an earlier import are filed again first, so a repeated import adds to the set;
		// SetProgram() empties it beforehand.
		for (const auto& entry : _uniformCaches) {
			filed[Haxel::Containers::StringView(entry.value.GetUniform()->GetName())] = entry.value.GetUniform();
		}
		std::uint32_t imported = 0;
		for (const GLUniform& uniform : _program->GetUniforms()) {
			if (includeOnly != nullptr && !Implementation::packedListContains(includeOnly, uniform.GetName())) {
				continue;
			}
			if (exclude != nullptr && Implementation::packedListContains(exclude, uniform.GetName())) {
				continue;
			}
			// A full map refuses the entry (and reports it): the uniform is then not settable.
			filed[Haxel::Containers::StringView(uniform.GetName())] = &uniform;
			imported++;
		}
		if (imported > UniformCachesHashSize) {
			LOGW("More imported uniform blocks ({}) than hashmap buckets ({})", imported, UniformCachesHashSize);
		}
		_uniformCaches.assign(filed, [](const GLUniform* uniform) { return GLUniformCache(uniform); });
	}

	GLUniformCache* GLShaderUniforms::GetUniform(const char* name)
	{
		HX_ASSERT(name != nullptr, nullptr, "Assertion (name != nullptr) failed");
		if (_program == nullptr) {
			LOGE("Cannot find uniform \"{}\", no shader program associated", name);
			return nullptr;
		}
		GLUniformCache* cache = _uniformCaches.find(Haxel::Containers::StringView(name));
		if (cache != nullptr) {
			// The caller may set it: the next commit looks at every cache again.
			_uniformsChanged = true;
		}
		return cache;
	}

	void GLShaderUniforms::SetUniformsDataPointer(std::uint8_t* dataPointer)
	{
		HX_ASSERT(dataPointer != nullptr, , "Assertion (dataPointer != nullptr) failed");
		_uniformsChanged = true;
		std::uint32_t offset = 0;
		for (auto& entry : _uniformCaches) {
			// Slices are packed without padding: uniforms of 64 and 4 bytes get offsets 0 and 64,
			// and the data block must hold 68 bytes.
			entry.value.SetDataPointer(dataPointer + offset);
			offset += entry.value.GetUniform()->GetMemorySize();
		}
	}

	void GLShaderUniforms::CommitUniforms()
	{
		if (_program == nullptr) {
			LOGE("No shader program associated");
			return;
		}
		if (!_uniformsChanged || _program->GetStatus() != GLShaderProgram::Status::LinkedWithIntrospection) {
			return;
		}
		// Uniform uploads go to the program in use, so this one has to be current before the
		// caches commit.
		_program->Use();
		for (auto& entry : _uniformCaches) {
			entry.value.CommitValue();
		}
		_uniformsChanged = false;
	}

	void GLShaderUniforms::SetDirty(bool isDirty) noexcept
	{
		for (auto& entry : _uniformCaches) {
			entry.value.SetDirty(isDirty);
		}
		// Marking the caches clean leaves the flag as it was: a raised flag still costs the next
		// commit a walk.
		if (isDirty) {
			_uniformsChanged = true;
		}
	}
}
