/*
 * Builds colour-only render passes and keeps one for each sequence of attachment formats in a
 * process-wide map. A request is checked, turned into a RenderPassKey and looked up; on a miss the
 * pass is created and stored under that key. Equality and hash read the same leading formats,
 * which lets a later request find the earlier pass. The handles belong to the current device, so
 * the map has to be emptied before another device is used.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h"

#include "Vorn/Base/HashMap.h"

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		constexpr std::uint64_t FnvOffsetBasis = 0xCBF29CE484222325ull;
		constexpr std::uint64_t FnvPrime = 0x100000001B3ull;

		HashMap<RenderPassKey, VkRenderPass, RenderPassKeyHash> renderPasses;

		VkRenderPass createRenderPass(const VulkanDeviceState& state, const VkFormat* formats, std::uint32_t count)
		{
			VkAttachmentDescription attachments[RenderPassKey::MaxAttachments] = {};
			VkAttachmentReference references[RenderPassKey::MaxAttachments] = {};
			for (std::uint32_t i = 0; i < count; i++) {
				attachments[i].format = formats[i];
				attachments[i].samples = VK_SAMPLE_COUNT_1_BIT;
				attachments[i].loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
				attachments[i].storeOp = VK_ATTACHMENT_STORE_OP_STORE;
				attachments[i].stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
				attachments[i].stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
				// Equal initial and final layouts mean the pass does no transition itself: the
				// image must already be in this layout when the pass begins, which
				// BeginRenderPass() sees to with a barrier. An undefined initial layout would let
				// the driver discard the contents that the load operation is meant to keep.
				attachments[i].initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
				attachments[i].finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
				// Reference i names attachment i, so fragment output location i writes the i-th
				// format of the request.
				references[i].attachment = i;
				references[i].layout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			}

			VkSubpassDescription subpass = {};
			subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
			subpass.colorAttachmentCount = count;
			subpass.pColorAttachments = references;

			// What came before (sampling, drawing, a transfer such as the frame's clear) is finished before
			// the pass draws; what the pass drew is finished before it is sampled or blitted.
			VkSubpassDependency dependencies[2] = {};
			dependencies[0].srcSubpass = VK_SUBPASS_EXTERNAL;
			dependencies[0].dstSubpass = 0;
			dependencies[0].srcStageMask =
				VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
			dependencies[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
			dependencies[0].srcAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
			dependencies[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
			dependencies[1].srcSubpass = 0;
			// Without an explicit dependency out of the subpass, Vulkan's implicit one makes the
			// colour writes visible to no later access, so sampling or copying the image
			// afterwards would need a barrier of its own.
			dependencies[1].dstSubpass = VK_SUBPASS_EXTERNAL;
			dependencies[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
			dependencies[1].dstStageMask = VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
			dependencies[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
			dependencies[1].dstAccessMask = VK_ACCESS_SHADER_READ_BIT | VK_ACCESS_TRANSFER_READ_BIT;

			VkRenderPassCreateInfo createInfo = {};
			createInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
			createInfo.attachmentCount = count;
			createInfo.pAttachments = attachments;
			createInfo.subpassCount = 1;
			createInfo.pSubpasses = &subpass;
			createInfo.dependencyCount = 2;
			createInfo.pDependencies = dependencies;

			VkRenderPass renderPass = VK_NULL_HANDLE;
			if (state.vkCreateRenderPass(state.device, &createInfo, nullptr, &renderPass) != VK_SUCCESS) {
				return VK_NULL_HANDLE;
			}
			return renderPass;
		}
	}

	bool RenderPassKey::operator==(const RenderPassKey& other) const noexcept
	{
		if (count != other.count) {
			return false;
		}
		// Order counts: formats {A, B} and {B, A} are different keys. The second bound keeps a key
		// with too large a count from reading past the array.
		for (std::uint32_t i = 0; i < count && i < MaxAttachments; i++) {
			if (formats[i] != other.formats[i]) {
				return false;
			}
		}
		return true;
	}

	std::uint64_t RenderPassKeyHash::operator()(const RenderPassKey& key) const noexcept
	{
		std::uint64_t hash = FnvOffsetBasis;
		// For one attachment of format f the result is ((basis ^ 1) * prime ^ f) * prime, wrapping
		// at 64 bits.
		hash = (hash ^ key.count) * FnvPrime;
		for (std::uint32_t i = 0; i < key.count && i < RenderPassKey::MaxAttachments; i++) {
			hash = (hash ^ key.formats[i]) * FnvPrime;
		}
		return hash;
	}

	VkRenderPass GetOrCreateRenderPass(const VkFormat* formats, std::uint32_t count)
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		// The upper bound protects the fixed arrays of 8 here and in createRenderPass(), which
		// does not check the count again.
		if (count < 1 || count > RenderPassKey::MaxAttachments || formats == nullptr || state.device == VK_NULL_HANDLE) {
			return VK_NULL_HANDLE;
		}

		RenderPassKey key;
		key.count = count;
		for (std::uint32_t i = 0; i < count; i++) {
			key.formats[i] = std::uint32_t(formats[i]);
		}
		const auto found = renderPasses.find(key);
		if (found != renderPasses.end()) {
			return found->second;
		}

		const VkRenderPass renderPass = createRenderPass(state, formats, count);
		if (renderPass != VK_NULL_HANDLE) {
			renderPasses.insertOrAssign(key, renderPass);
		}
		return renderPass;
	}

	std::uint32_t GetRenderPassCount() noexcept
	{
		return std::uint32_t(renderPasses.size());
	}

	void DestroyRenderPasses()
	{
		const VulkanDeviceState& state = VulkanDevice::GetState();
		// Without a device the handles cannot be destroyed, but the map is still emptied so that
		// none is handed out later.
		if (state.device != VK_NULL_HANDLE) {
			for (const auto& entry : renderPasses) {
				state.vkDestroyRenderPass(state.device, entry.second, nullptr);
			}
		}
		renderPasses.clear();
	}
}
