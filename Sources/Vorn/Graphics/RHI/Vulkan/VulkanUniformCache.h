#pragma once

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanUniform;

	/**
		The value of one uniform as a material (or a game renderer) sees it: a typed window onto the
		uniform's bytes inside its owner's data block. Setters check the type and the component count,
		write the bytes and mark the value dirty; nothing reaches the device until a draw gathers the
		program's values (BuildAndBindDescriptorSet()). Every refusal returns false, logs nothing and
		leaves the value as it was. Main thread only.
	*/
	class VulkanUniformCache
	{
	public:
		/** An empty cache: every setter refuses. */
		VulkanUniformCache() noexcept;
		explicit VulkanUniformCache(const VulkanUniform* uniform) noexcept;

		/** Copies one element (the uniform's component count of floats); float types only. */
		bool SetFloatVector(const float* values) noexcept;
		/** Float types of exactly 1, 2 or 4 components (vec4 and mat2 take four values). */
		bool SetFloatValue(float v0) noexcept;
		bool SetFloatValue(float v0, float v1) noexcept;
		bool SetFloatValue(float v0, float v1, float v2, float v3) noexcept;
		/** Integer, boolean and sampler types of one component. */
		bool SetIntValue(std::int32_t v0) noexcept;
		/** The cached integer at `index` (a sampler's unit at 0); 0 without data or beyond the value. */
		std::int32_t GetIntValue(std::uint32_t index) const noexcept;
		/** The cached float at `index`; 0 without data or beyond the value. */
		float GetFloatValue(std::uint32_t index) const noexcept;

		const VulkanUniform* GetUniform() const noexcept
		{
			return _uniform;
		}
		std::uint8_t* GetDataPointer() const noexcept
		{
			return _dataPointer;
		}
		/** Where the value lives from now on; the owner of the data block keeps it alive. */
		void SetDataPointer(std::uint8_t* dataPointer) noexcept
		{
			_dataPointer = dataPointer;
		}
		bool IsDirty() const noexcept
		{
			return _isDirty;
		}
		void SetDirty(bool isDirty) noexcept
		{
			_isDirty = isDirty;
		}

	private:
		const VulkanUniform* _uniform;
		std::uint8_t* _dataPointer;
		bool _isDirty;

		bool IsFloat() const noexcept;
		bool IsInteger() const noexcept;
		std::uint32_t GetComponentCount() const noexcept;
		/** Writes `count` 4-byte values and marks the value dirty. */
		bool Write(const void* values, std::uint32_t count) noexcept;
	};
}
