#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

#include "Shared/Base/Log.h"

namespace Vorn::RHI::Vulkan
{
	bool VulkanTexture::IsFormatSupported(PixelFormat format)
	{
		LOGE("Vulkan textures are not built yet: pixel format {} cannot be used", std::uint32_t(format));
		return false;
	}

	bool VulkanTexture::AllocateStorage(PixelFormat format, std::int32_t width, std::int32_t height, bool immutable)
	{
		(void)immutable;
		LOGE("Vulkan textures are not built yet: no storage of {}x{} in pixel format {}", width, height, std::uint32_t(format));
		return false;
	}

	bool VulkanTexture::UploadSubImage(PixelFormat format, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const void* pixels)
	{
		(void)format;
		(void)x;
		(void)y;
		(void)pixels;
		LOGE("Vulkan textures are not built yet: {}x{} pixels not uploaded", width, height);
		return false;
	}

	void VulkanTexture::SetMinFilter(SamplerFilter filter) noexcept
	{
		(void)filter;
	}

	void VulkanTexture::SetMagFilter(SamplerFilter filter) noexcept
	{
		(void)filter;
	}

	void VulkanTexture::SetWrap(SamplerWrapping wrapping) noexcept
	{
		(void)wrapping;
	}
}
