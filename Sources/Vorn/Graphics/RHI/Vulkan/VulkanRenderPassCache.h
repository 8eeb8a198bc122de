#pragma once

// Render passes of the Vulkan build, shared by every target with the same attachment formats and
// kept until the device is destroyed. A pass loads and stores its attachments, so what was drawn
// earlier in the frame stays, and keeps them colour-attachment-optimal before and after.

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"

#include <cstdint>

namespace Vorn::RHI::Vulkan
{
	/** The colour attachments a render pass is made for. */
	struct RenderPassKey
	{
		static constexpr std::uint32_t MaxAttachments = 8;

		/** 1 to MaxAttachments. */
		std::uint32_t count = 0;
		/** VkFormat values; entries from `count` on are 0. */
		std::uint32_t formats[MaxAttachments] = {};

		bool operator==(const RenderPassKey& other) const noexcept;
	};

	/** 64-bit FNV-1a over the count and the formats in use, each folded in as one value. */
	struct RenderPassKeyHash
	{
		std::uint64_t operator()(const RenderPassKey& key) const noexcept;
	};

	/**
		The render pass for `count` colour attachments of `formats`, made on first request; null for a
		count outside 1 to 8, without a device, or when the pass cannot be made (nothing is cached then,
		so the next request tries again).
	*/
	VkRenderPass GetOrCreateRenderPass(const VkFormat* formats, std::uint32_t count);
	/** Passes in the cache. */
	std::uint32_t GetRenderPassCount() noexcept;
	/** Destroys every cached pass and empties the cache; at device destruction, after the device went idle. */
	void DestroyRenderPasses();
}
