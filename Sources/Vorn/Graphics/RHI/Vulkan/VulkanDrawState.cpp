/*
 * Holds the one draw state that recording reads and updates, with resets for different lifetimes:
 * a frame, the device or a single texture. Its hash functions can be chained, each call continuing
 * from the last result, to build one key from several values.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		VulkanDrawState drawState;
	}

	VulkanDrawState& GetDrawState() noexcept
	{
		return drawState;
	}

	void ResetRenderStateCache() noexcept
	{
		drawState.renderState = RenderStateCache{};
	}

	// The current program, target, textures and uniform ranges are kept, because RecordDraw() can
	// begin a frame in the middle of a draw that uses them.
	void ForgetFrameDrawState() noexcept
	{
		drawState.lastPipeline = VK_NULL_HANDLE;
		drawState.lastVertexBuffer = VK_NULL_HANDLE;
		drawState.lastIndexBuffer = VK_NULL_HANDLE;
		drawState.lastIndexOffset = 0x7FFFFFFF;
		drawState.lastDescriptorSet = VK_NULL_HANDLE;
		drawState.lastPipelineLayout = VK_NULL_HANDLE;
		drawState.viewportSet = false;
		drawState.scissorSet = false;
		drawState.openRenderTarget = nullptr;
		// Kept entries would name ring offsets about to be overwritten and sets whose pools were
		// reset.
		drawState.uniformContentCache.clear();
		drawState.descriptorSetCache.clear();
		drawState.poolSets = 0;
		drawState.poolUniformBuffers = 0;
		drawState.poolSamplers = 0;
	}

	void ForgetDeviceDrawState() noexcept
	{
		ForgetFrameDrawState();
		drawState.currentRenderTarget = nullptr;
		drawState.currentProgram = nullptr;
		for (BoundUniformRange& range : drawState.boundUniformRanges) {
			range = BoundUniformRange{};
		}
	}

	void ForgetBoundTexture(const VulkanTexture* texture) noexcept
	{
		for (VulkanTexture*& bound : drawState.boundTextures) {
			if (bound == texture) {
				bound = nullptr;
			}
		}
	}

	std::uint64_t HashFnv1a(std::uint64_t hash, const void* data, std::size_t size) noexcept
	{
		const auto* bytes = static_cast<const std::uint8_t*>(data);
		for (std::size_t i = 0; i < size; i++) {
			hash = (hash ^ bytes[i]) * FnvPrime;
		}
		return hash;
	}

	std::uint64_t HashFnv1a(std::uint64_t hash, std::uint64_t value) noexcept
	{
		for (std::uint32_t i = 0; i < 8; i++) {
			// Lowest byte first on any host: 0x0102 feeds 0x02, 0x01, then six zeros.
			hash = (hash ^ ((value >> (8 * i)) & 0xFF)) * FnvPrime;
		}
		return hash;
	}
}
