#pragma once

// Render targets of the Vulkan build: what a viewport with textures draws into, and the render
// passes begun on it or on the screen target. A target's framebuffer is made at its first
// BeginRenderPass() and made again whenever the views of its attachments change; its render pass
// comes from the process-wide cache keyed by the attachments' formats (VulkanRenderPassCache.h).
// Main thread only.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	class VulkanTexture;

	class VulkanRenderTarget final : public DeviceObjectHolder
	{
	public:
		static constexpr std::uint32_t MaxAttachments = 8;

		/** No attachment, clear count 1, no framebuffer. */
		VulkanRenderTarget() noexcept;
		/** Stops being the current or open target; its framebuffer goes to deferred destruction. */
		~VulkanRenderTarget();

		VulkanRenderTarget(const VulkanRenderTarget&) = delete;
		VulkanRenderTarget& operator=(const VulkanRenderTarget&) = delete;

		/**
			Puts `texture` (null empties the slot) at attachment `index`: the texture becomes a render
			target (VulkanTexture::MakeRenderTarget()) and the framebuffer is made again at the next
			render pass. False for an index of MaxAttachments or more.
		*/
		bool SetAttachment(std::uint32_t index, VulkanTexture* texture);
		VulkanTexture* GetAttachment(std::uint32_t index) const noexcept
		{
			return (index < MaxAttachments ? _attachments[index] : nullptr);
		}
		/** The attachments in use: the consecutive ones from the first. */
		std::uint32_t GetAttachmentCount() const noexcept;
		/**
			The area drawn and cleared: the first attachment's size, cut to the smallest attachment in
			use so that no framebuffer outgrows one of its images; 0 × 0 without a first attachment.
		*/
		VkExtent2D GetExtent() const noexcept;

		/** Colour attachments ClearAttachments() clears; all in use when 0 or more than are in use. */
		std::uint32_t GetClearCount() const noexcept
		{
			return _clearCount;
		}
		void SetClearCount(std::uint32_t clearCount) noexcept
		{
			_clearCount = clearCount;
		}

		/** The framebuffer of the last render pass; null before the first and after the views changed. */
		VkFramebuffer GetFramebuffer() const noexcept
		{
			return _framebuffer;
		}
		/** Queues the framebuffer for deferred destruction and forgets it and its views. */
		void DropFramebuffer();

	private:
		friend bool BeginRenderPass(VulkanRenderTarget* target);

		/** At device teardown: the framebuffer goes; the next render pass makes one again. */
		void ReleaseDeviceObjects() noexcept override;

		VulkanTexture* _attachments[MaxAttachments];
		std::uint32_t _clearCount;
		VkFramebuffer _framebuffer;
		VkImageView _views[MaxAttachments];
		std::uint32_t _viewCount;
	};

	/**
		Makes the render pass of `target` (null: the screen target) the open one in the frame being
		recorded, ending another open pass first; nothing is recorded when the target's pass is open
		already. Attachments' images are made as needed and moved to colour-attachment layout. False,
		with nothing logged, without a device or frame, for a target without a usable first attachment,
		a texture without a view, or a framebuffer or pass that cannot be made; draws and clears for
		the target are skipped then.
	*/
	bool BeginRenderPass(VulkanRenderTarget* target);
	/** Ends the render pass open in the frame being recorded, if any. */
	void EndRenderPass();
	/**
		Clears the colour attachments of the current target (the draw state's currentRenderTarget) to
		the draw state's clear colour over the whole target, beginning the frame and the target's render
		pass as needed. The GL clear mask is ignored: targets have colour only.
	*/
	void ClearAttachments(std::uint32_t mask);
	/** Empties every attachment slot holding `texture`, which is going away. */
	void ForgetRenderTargetAttachment(const VulkanTexture* texture) noexcept;
}
