/*
 * Keeps the framebuffers of off-screen targets in step with their attachments and opens, switches
 * and ends the one render pass a frame can have open. BeginRenderPass() gathers the attachments'
 * views and formats, rebuilds the framebuffer if the views differ, moves the images to the
 * attachment layout and then records the begin. The open pass is tracked by renderPassOpen
 * together with openRenderTarget, where a null target stands for the screen, so the flag has to be
 * read first. A list of live targets lets a dying texture be removed from each of them.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"

#include "Shared/Containers/SmallVector.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

#include <algorithm>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		/** Every target alive, so that a texture going away leaves none pointing at it. */
		Haxel::Containers::SmallVector<VulkanRenderTarget*, 8> liveTargets;
	}

	VulkanRenderTarget::VulkanRenderTarget() noexcept : _attachments{}, _clearCount(1), _framebuffer(VK_NULL_HANDLE), _views{}, _viewCount(0)
	{
		liveTargets.push_back(this);
	}

	VulkanRenderTarget::~VulkanRenderTarget()
	{
		// A target is registered once, in its constructor, and cannot be copied, so the search
		// stops at the first match.
		for (std::size_t i = 0; i < liveTargets.size(); i++) {
			if (liveTargets[i] == this) {
				liveTargets.erase(&liveTargets[i]);
				break;
			}
		}
		VulkanDrawState& drawState = GetDrawState();
		// A null current target means the screen, so a later ClearAttachments() goes there instead
		// of following a dangling pointer.
		if (drawState.currentRenderTarget == this) {
			drawState.currentRenderTarget = nullptr;
		}
		if (drawState.openRenderTarget == this) {
			// Its pass may still be open: nothing more is recorded into it.
			EndRenderPass();
			drawState.openRenderTarget = nullptr;
		}
		DropFramebuffer();
	}

	void VulkanRenderTarget::ReleaseDeviceObjects() noexcept
	{
		// The attachments and the clear count stay, so the target needs no new setup before its
		// next pass.
		DropFramebuffer();
	}

	bool VulkanRenderTarget::SetAttachment(std::uint32_t index, VulkanTexture* texture)
	{
		if (index >= MaxAttachments) {
			return false;
		}
		if (texture != nullptr) {
			texture->MakeRenderTarget();
		}
		// Setting the same texture again keeps the framebuffer. If that texture's view has changed
		// meanwhile, the comparison of views in BeginRenderPass() notices it.
		if (_attachments[index] != texture) {
			_attachments[index] = texture;
			DropFramebuffer();
		}
		return true;
	}

	std::uint32_t VulkanRenderTarget::GetAttachmentCount() const noexcept
	{
		std::uint32_t count = 0;
		// A gap ends the count: with slots 0, 1 and 3 filled the result is 2, and slot 3 is
		// neither drawn to nor cleared.
		while (count < MaxAttachments && _attachments[count] != nullptr) {
			count++;
		}
		return count;
	}

	VkExtent2D VulkanRenderTarget::GetExtent() const noexcept
	{
		const std::uint32_t count = GetAttachmentCount();
		if (count == 0 || _attachments[0]->GetWidth() < 1 || _attachments[0]->GetHeight() < 1) {
			return {0, 0};
		}
		VkExtent2D extent = {std::uint32_t(_attachments[0]->GetWidth()), std::uint32_t(_attachments[0]->GetHeight())};
		// Width and height shrink independently: 512 × 256 with 256 × 512 gives 256 × 256.
		// Negative sizes are raised to 0 before the cast, since as huge unsigned values they would
		// be passed over by the minimum. A later attachment of size 0 thus makes the whole extent
		// unusable, and BeginRenderPass() refuses the target.
		for (std::uint32_t i = 1; i < count; i++) {
			const std::int32_t width = _attachments[i]->GetWidth();
			const std::int32_t height = _attachments[i]->GetHeight();
			extent.width = std::min(extent.width, std::uint32_t(width > 0 ? width : 0));
			extent.height = std::min(extent.height, std::uint32_t(height > 0 ? height : 0));
		}
		return extent;
	}

	void VulkanRenderTarget::DropFramebuffer()
	{
		VulkanDrawState& drawState = GetDrawState();
		if (drawState.openRenderTarget == this && _framebuffer != VK_NULL_HANDLE) {
			// The pass open on the old framebuffer ends before it goes.
			EndRenderPass();
		}
		// Destruction is deferred because commands already recorded or submitted may still use the
		// framebuffer.
		QueueDeferredDestruction(DeferredKind::Framebuffer, HandleValue(_framebuffer));
		_framebuffer = VK_NULL_HANDLE;
		// The views are only copies of the textures' handles, kept for comparison, so they are
		// forgotten here and not destroyed. A view count of 0 makes the next pass build a
		// framebuffer.
		for (VkImageView& view : _views) {
			view = VK_NULL_HANDLE;
		}
		_viewCount = 0;
	}

	bool BeginRenderPass(VulkanRenderTarget* target)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		VulkanDrawState& drawState = GetDrawState();
		if (state.device == VK_NULL_HANDLE || !state.frameBegun) {
			return false;
		}
		if (state.renderPassOpen) {
			if (drawState.openRenderTarget == target) {
				return true;
			}
			// The old pass ends before the new target is checked, so when this function returns
			// false further down, no pass is open any more.
			EndRenderPass();
		}

		const VkCommandBuffer commandBuffer = state.currentCommandBuffer;
		VkRenderPass renderPass = VK_NULL_HANDLE;
		VkFramebuffer framebuffer = VK_NULL_HANDLE;
		VkExtent2D area = {};
		if (target != nullptr) {
			area = target->GetExtent();
			if (area.width == 0 || area.height == 0) {
				return false;
			}
			const std::uint32_t count = target->GetAttachmentCount();
			VkImageView views[VulkanRenderTarget::MaxAttachments] = {};
			VkFormat formats[VulkanRenderTarget::MaxAttachments] = {};
			for (std::uint32_t i = 0; i < count; i++) {
				VulkanTexture& texture = *target->_attachments[i];
				// The image has to exist before its view is read, as the view goes into both the
				// comparison and the framebuffer.
				CreateTextureImage(texture);
				if (texture.GetView() == VK_NULL_HANDLE) {
					return false;
				}
				views[i] = texture.GetView();
				formats[i] = texture.GetVkFormat();
			}
			renderPass = GetOrCreateRenderPass(formats, count);
			if (renderPass == VK_NULL_HANDLE) {
				return false;
			}

			// The framebuffer is reused only if count and order of the views match: one built for
			// views {a, b} does not serve {b, a} or {a}. The views also fix the formats, so a
			// reused framebuffer stays compatible with the render pass found above.
			bool sameViews = (target->_framebuffer != VK_NULL_HANDLE && target->_viewCount == count);
			for (std::uint32_t i = 0; sameViews && i < count; i++) {
				sameViews = (target->_views[i] == views[i]);
			}
			if (!sameViews) {
				target->DropFramebuffer();
				VkFramebufferCreateInfo framebufferInfo = {};
				framebufferInfo.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
				framebufferInfo.renderPass = renderPass;
				framebufferInfo.attachmentCount = count;
				framebufferInfo.pAttachments = views;
				framebufferInfo.width = area.width;
				framebufferInfo.height = area.height;
				framebufferInfo.layers = 1;
				if (!CheckVk(state.vkCreateFramebuffer(state.device, &framebufferInfo, nullptr, &target->_framebuffer), "vkCreateFramebuffer")) {
					// DropFramebuffer() has already reset the views, and they are stored only
					// after success, so a failed attempt is repeated at the next pass.
					target->_framebuffer = VK_NULL_HANDLE;
					return false;
				}
				for (std::uint32_t i = 0; i < count; i++) {
					target->_views[i] = views[i];
				}
				target->_viewCount = count;
			}
			framebuffer = target->_framebuffer;

			// These transitions have to be recorded before the pass begins: a layout change by
			// barrier is not allowed inside it, and the pass expects its attachments in this
			// layout from the start. The tracked layout is updated at recording time, so later
			// commands of the frame see the new one.
			for (std::uint32_t i = 0; i < count; i++) {
				VulkanTexture& texture = *target->_attachments[i];
				if (texture.GetLayout() != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
					TransitionImageLayout(commandBuffer, texture.GetImage(), texture.GetLayout(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
						VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
						VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
					texture.SetLayout(VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL);
				}
			}
		} else {
			if (state.screenFramebuffer == VK_NULL_HANDLE) {
				return false;
			}
			if (state.screenLayout != VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
				TransitionImageLayout(commandBuffer, state.screenImage, state.screenLayout, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
					VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT | VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT,
					VK_ACCESS_SHADER_READ_BIT, VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT);
				state.screenLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
			}
			renderPass = GetOrCreateRenderPass(&state.swapchainFormat, 1);
			framebuffer = state.screenFramebuffer;
			area = state.screenExtent;
		}
		if (area.width == 0 || renderPass == VK_NULL_HANDLE) {
			return false;
		}

		VkRenderPassBeginInfo beginInfo = {};
		beginInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
		beginInfo.renderPass = renderPass;
		beginInfo.framebuffer = framebuffer;
		beginInfo.renderArea = {{0, 0}, area};
		state.vkCmdBeginRenderPass(commandBuffer, &beginInfo, VK_SUBPASS_CONTENTS_INLINE);
		state.renderPassOpen = true;
		drawState.openRenderTarget = target;
		return true;
	}

	void EndRenderPass()
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (state.renderPassOpen && state.frameBegun && state.device != VK_NULL_HANDLE) {
			state.vkCmdEndRenderPass(state.currentCommandBuffer);
		}
		// The tracking is reset even when no command could be recorded, so that a later
		// BeginRenderPass() does not take a pass from a lost frame or device for an open one.
		state.renderPassOpen = false;
		GetDrawState().openRenderTarget = nullptr;
	}

	void ClearAttachments(std::uint32_t mask)
	{
		// Targets have no depth or stencil buffer: only colour is ever cleared.
		(void)mask;
		VulkanDeviceState& state = VulkanDevice::GetState();
		if (!state.deviceReady || state.device == VK_NULL_HANDLE) {
			return;
		}
		BeginFrame();
		VulkanDrawState& drawState = GetDrawState();
		VulkanRenderTarget* target = drawState.currentRenderTarget;
		// vkCmdClearAttachments is valid only inside a render pass. The passes load their
		// contents, so beginning one clears nothing by itself.
		if (!BeginRenderPass(target)) {
			return;
		}

		std::uint32_t count = 1;
		VkExtent2D area = state.screenExtent;
		if (target != nullptr) {
			const std::uint32_t inUse = target->GetAttachmentCount();
			if (inUse == 0) {
				return;
			}
			const std::uint32_t clearCount = target->GetClearCount();
			// With 3 attachments in use, a clear count of 2 clears the first two, while 0 or 5
			// clears all three.
			count = (clearCount >= 1 && clearCount <= inUse ? clearCount : inUse);
			area = target->GetExtent();
		}

		VkClearAttachment attachments[VulkanRenderTarget::MaxAttachments] = {};
		for (std::uint32_t i = 0; i < count; i++) {
			attachments[i].aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
			attachments[i].colorAttachment = i;
			for (std::uint32_t c = 0; c < 4; c++) {
				attachments[i].clearValue.color.float32[c] = drawState.clearColor[c];
			}
		}
		VkClearRect rect = {};
		// The rectangle may not reach outside the render area, so it uses the same extent the pass
		// was begun with.
		rect.rect = {{0, 0}, area};
		rect.baseArrayLayer = 0;
		rect.layerCount = 1;
		state.vkCmdClearAttachments(state.currentCommandBuffer, count, attachments, 1, &rect);
	}

	void ForgetRenderTargetAttachment(const VulkanTexture* texture) noexcept
	{
		for (VulkanRenderTarget* target : liveTargets) {
			for (std::uint32_t i = 0; i < VulkanRenderTarget::MaxAttachments; i++) {
				// A texture may sit in several slots or targets, so the search goes on after a
				// match. SetAttachment() ends a pass still open on the target and drops its
				// framebuffer. Emptying slot 0 leaves the target with no attachment in use, even
				// if later slots are filled.
				if (target->GetAttachment(i) == texture) {
					target->SetAttachment(i, nullptr);
				}
			}
		}
	}
}
