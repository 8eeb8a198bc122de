#pragma once

#include "Vorn/Graphics/TextureFormat.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/**
		The Vulkan build's texture, with the operations Vorn::Texture asks of a backend texture.
		Images are not built yet: nothing is stored, storage and uploads are refused (logged), and
		sampling changes do nothing.
	*/
	class VulkanTexture
	{
	public:
		VulkanTexture() noexcept = default;

		VulkanTexture(const VulkanTexture&) = delete;
		VulkanTexture& operator=(const VulkanTexture&) = delete;

		[[nodiscard]] static bool IsFormatSupported(PixelFormat format);
		[[nodiscard]] bool AllocateStorage(PixelFormat format, std::int32_t width, std::int32_t height, bool immutable);
		[[nodiscard]] bool UploadSubImage(PixelFormat format, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
			const void* pixels);
		void SetMinFilter(SamplerFilter filter) noexcept;
		void SetMagFilter(SamplerFilter filter) noexcept;
		void SetWrap(SamplerWrapping wrapping) noexcept;
	};
}
