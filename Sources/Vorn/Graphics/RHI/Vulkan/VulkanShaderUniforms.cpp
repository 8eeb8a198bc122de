/*
 * Keeps one cache per imported uniform of a program and hands the program the addresses of changed
 * values. A look-up by name, a new data pointer or a dirty mark arms the next commit, and a commit
 * that is not armed returns at once. The commit walks the dirty caches, records name and address
 * for those outside uniform blocks, and disarms itself. Since addresses and not values are
 * recorded, the data block must stay alive and in place until the draw has read it.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderUniforms.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include <cstring>

namespace Vorn::RHI::Vulkan
{
	namespace Implementation
	{
		bool packedListContains(const char* list, const char* name) noexcept
		{
			// Steps over each name and its NUL until it meets the empty name, so a list without
			// that ending would be read past its end. For "a\0bc\0" the entry offsets are 0 and 2,
			// and 5 ends the loop.
			for (const char* entry = list; *entry != '\0'; entry += std::strlen(entry) + 1) {
				if (std::strcmp(entry, name) == 0) {
					return true;
				}
			}
			return false;
		}
	}

	VulkanShaderUniforms::VulkanShaderUniforms() noexcept : _program(nullptr), _lookedUp(false) {}

	VulkanShaderUniforms::VulkanShaderUniforms(VulkanShaderProgram* program, const char* includeOnly, const char* exclude) : VulkanShaderUniforms()
	{
		SetProgram(program, includeOnly, exclude);
	}

	void VulkanShaderUniforms::SetProgram(VulkanShaderProgram* program, const char* includeOnly, const char* exclude)
	{
		_program = program;
		_caches.clear();
		_lookedUp = false;
		if (program != nullptr && program->IsLinked()) {
			ImportUniforms(includeOnly, exclude);
		}
	}

	void VulkanShaderUniforms::ImportUniforms(const char* includeOnly, const char* exclude)
	{
		_caches.clear();
		if (_program == nullptr) {
			return;
		}
		// Shared by the counting and the filling pass, so the reserved size and the number of
		// caches made agree.
		auto imported = [includeOnly, exclude](const VulkanUniform& uniform) {
			if (includeOnly != nullptr && !Implementation::packedListContains(includeOnly, uniform.GetName())) {
				return false;
			}
			return exclude == nullptr || *exclude == '\0' || !Implementation::packedListContains(exclude, uniform.GetName());
		};
		// Exactly as many caches as are imported: every render command's material holds this list.
		std::size_t count = 0;
		for (const VulkanUniform& uniform : _program->GetUniforms()) {
			count += (imported(uniform) ? 1 : 0);
		}
		_caches.reserve(count);
		for (const VulkanUniform& uniform : _program->GetUniforms()) {
			if (imported(uniform)) {
				_caches.emplace_back(&uniform);
			}
		}
	}

	VulkanUniformCache* VulkanShaderUniforms::GetUniform(const char* name) noexcept
	{
		if (name == nullptr) {
			return nullptr;
		}
		for (VulkanUniformCache& cache : _caches) {
			if (cache.GetUniform() != nullptr && std::strcmp(cache.GetUniform()->GetName(), name) == 0) {
				// Only a hit arms the commit, because the caller may now write through the
				// returned cache.
				_lookedUp = true;
				return &cache;
			}
		}
		return nullptr;
	}

	void VulkanShaderUniforms::SetUniformsDataPointer(std::uint8_t* dataPointer) noexcept
	{
		std::uint32_t offset = 0;
		for (VulkanUniformCache& cache : _caches) {
			cache.SetDataPointer(dataPointer != nullptr ? dataPointer + offset : nullptr);
			offset += (cache.GetUniform() != nullptr ? cache.GetUniform()->GetMemorySize() : 0);
		}
		_lookedUp = true;
	}

	void VulkanShaderUniforms::CommitUniforms()
	{
		if (_program == nullptr || !_lookedUp || !_program->IsLinked()) {
			return;
		}
		// Set even when no cache turns out to be dirty.
		GetDrawState().currentProgram = _program;
		auto& bound = _program->GetBoundUniformData();
		for (VulkanUniformCache& cache : _caches) {
			const VulkanUniform* uniform = cache.GetUniform();
			// A cache without memory keeps its dirty mark, so its value is still announced by a
			// later armed commit once it has a pointer.
			if (uniform == nullptr || cache.GetDataPointer() == nullptr || !cache.IsDirty()) {
				continue;
			}
			// Uniforms inside a block (index other than -1) only have their dirty mark cleared
			// here.
			if (uniform->GetBlockIndex() == -1) {
				BoundUniformData* entry = nullptr;
				// An existing entry of that name is redirected, so the address committed last wins
				// and the list does not grow with each commit.
				for (BoundUniformData& candidate : bound) {
					if (Haxel::Containers::StringView(candidate.name) == Haxel::Containers::StringView(uniform->GetName())) {
						entry = &candidate;
						break;
					}
				}
				if (entry != nullptr) {
					entry->data = cache.GetDataPointer();
				} else {
					bound.push_back(BoundUniformData{Haxel::Containers::String(uniform->GetName()), cache.GetDataPointer()});
				}
			}
			cache.SetDirty(false);
		}
		_lookedUp = false;
	}

	void VulkanShaderUniforms::SetDirty(bool isDirty) noexcept
	{
		for (VulkanUniformCache& cache : _caches) {
			cache.SetDirty(isDirty);
		}
		// Marking everything clean does not take back an earlier look-up.
		if (isDirty) {
			_lookedUp = true;
		}
	}
}
