/*
 * Reads and writes one uniform's value in memory owned elsewhere, checked against the uniform's
 * description. The public setters test for null pointers, then the type, and where the argument
 * count is fixed the component count, before Write() copies the bytes and marks the value dirty.
 * The getters check only the pointers and the index, and leave the dirty flag alone.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanUniformCache.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"

#include <cstring>

using ShaderCompiler::UniformType;

namespace Vorn::RHI::Vulkan
{
	VulkanUniformCache::VulkanUniformCache() noexcept : _uniform(nullptr), _dataPointer(nullptr), _isDirty(false) {}

	VulkanUniformCache::VulkanUniformCache(const VulkanUniform* uniform) noexcept : _uniform(uniform), _dataPointer(nullptr), _isDirty(false) {}

	bool VulkanUniformCache::IsFloat() const noexcept
	{
		switch (_uniform->GetType()) {
			case UniformType::Float:
			case UniformType::Vec2:
			case UniformType::Vec3:
			case UniformType::Vec4:
			case UniformType::Mat2:
			case UniformType::Mat3:
			case UniformType::Mat4: return true;
			default: return false;
		}
	}

	bool VulkanUniformCache::IsInteger() const noexcept
	{
		// The type is tested by its numeric value, so renumbering UniformType changes what
		// SetIntValue() accepts.
		const std::uint32_t code = std::uint32_t(_uniform->GetType());
		return code == 1 || code == 2 || code == 3 || (code >= 7 && code <= 15) || (code >= 19 && code <= 21);
	}

	std::uint32_t VulkanUniformCache::GetComponentCount() const noexcept
	{
		return _uniform->GetComponentCount();
	}

	bool VulkanUniformCache::Write(const void* values, std::uint32_t count) noexcept
	{
		// Nothing is checked here: the caller has already matched `count` to the uniform. Each
		// value takes 4 bytes, so 4 values write 16.
		std::memcpy(_dataPointer, values, std::size_t(count) * 4);
		_isDirty = true;
		return true;
	}

	bool VulkanUniformCache::SetFloatVector(const float* values) noexcept
	{
		// The null tests come first because IsFloat() dereferences the uniform.
		if (_uniform == nullptr || _dataPointer == nullptr || values == nullptr || !IsFloat()) {
			return false;
		}
		return Write(values, GetComponentCount());
	}

	bool VulkanUniformCache::SetFloatValue(float v0) noexcept
	{
		if (_uniform == nullptr || _dataPointer == nullptr || !IsFloat() || GetComponentCount() != 1) {
			return false;
		}
		return Write(&v0, 1);
	}

	bool VulkanUniformCache::SetFloatValue(float v0, float v1) noexcept
	{
		if (_uniform == nullptr || _dataPointer == nullptr || !IsFloat() || GetComponentCount() != 2) {
			return false;
		}
		const float values[] = {v0, v1};
		return Write(values, 2);
	}

	bool VulkanUniformCache::SetFloatValue(float v0, float v1, float v2, float v3) noexcept
	{
		// A float uniform of three components fits none of these overloads and is set through
		// SetFloatVector().
		if (_uniform == nullptr || _dataPointer == nullptr || !IsFloat() || GetComponentCount() != 4) {
			return false;
		}
		const float values[] = {v0, v1, v2, v3};
		return Write(values, 4);
	}

	bool VulkanUniformCache::SetIntValue(std::int32_t v0) noexcept
	{
		if (_uniform == nullptr || _dataPointer == nullptr || !IsInteger() || GetComponentCount() != 1) {
			return false;
		}
		return Write(&v0, 1);
	}

	std::int32_t VulkanUniformCache::GetIntValue(std::uint32_t index) const noexcept
	{
		// The memory size is in bytes while the index counts 4-byte values: 16 bytes allow indices
		// 0 to 3.
		if (_uniform == nullptr || _dataPointer == nullptr || index >= _uniform->GetMemorySize() / 4) {
			return 0;
		}
		std::int32_t value = 0;
		std::memcpy(&value, _dataPointer + std::size_t(index) * 4, sizeof(value));
		return value;
	}

	float VulkanUniformCache::GetFloatValue(std::uint32_t index) const noexcept
	{
		if (_uniform == nullptr || _dataPointer == nullptr || index >= _uniform->GetMemorySize() / 4) {
			return 0.0f;
		}
		float value = 0.0f;
		// The bits are taken as they are, not converted: an integer uniform holding 1 reads as
		// about 1.4e-45, not 1.0.
		std::memcpy(&value, _dataPointer + std::size_t(index) * 4, sizeof(value));
		return value;
	}
}
