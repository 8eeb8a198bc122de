/*
 * Turns one draw request into Vulkan commands, in an order Vulkan dictates: texture copies and
 * layout changes first, as they cannot be recorded inside a render pass, then the pass, pipeline,
 * viewport, scissor, descriptor set, buffers and the draw. RecordDraw takes its inputs from the
 * shared draw state and notes there what it bound, so that a later draw in the same command buffer
 * can leave out binds that would change nothing. When it gives up halfway, commands already
 * recorded stay in the buffer, and the notes still match them because each is written together
 * with its command.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawRecording.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDescriptorSets.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanFrame.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanPipelineCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderPassCache.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanShaderProgram.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTexture.h"

#include <algorithm>
#include <cstring>

namespace Vorn::RHI::Vulkan
{
	namespace
	{
		/** Clears an image without content to transparent black and leaves it in the sampled layout. */
		void clearToReadable(VulkanDeviceState& state, VulkanTexture& texture)
		{
			// The undefined old layout lets the driver drop whatever the image held. Nothing
			// earlier has to finish first, hence the top of the pipe and no source access.
			TransitionImageLayout(state.currentCommandBuffer, texture.GetImage(), VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
				VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_TRANSFER_BIT, 0, VK_ACCESS_TRANSFER_WRITE_BIT);
			const VkClearColorValue transparent = {};
			// Zero-initialised, so the range starts at mip 0 and layer 0: the same single
			// subresource that TransitionImageLayout() moves between layouts.
			VkImageSubresourceRange range = {};
			range.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
			range.levelCount = 1;
			range.layerCount = 1;
			state.vkCmdClearColorImage(state.currentCommandBuffer, texture.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &transparent, 1, &range);
			TransitionImageLayout(state.currentCommandBuffer, texture.GetImage(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
				VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, VK_ACCESS_TRANSFER_WRITE_BIT,
				VK_ACCESS_SHADER_READ_BIT);
			// Without this note the texture would still count as undefined, and the next draw that
			// samples it would end the pass and clear it again.
			texture.SetLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
		}

		/**
			Brings every texture the program samples up to date before the pass that reads it begins:
			new pixels are copied in, a texture drawn into earlier in the frame is made readable, and an
			image that never had content is cleared to transparent black and made readable, so that
			every sampled image is in the layout its descriptor names. Each needs the open pass to end,
			as none may be recorded inside one.
		*/
		void prepareTextures(VulkanShaderProgram& program, VulkanDeviceState& state, VulkanDrawState& drawState)
		{
			for (const DescriptorSource& source : program.GetDescriptorSources()) {
				if (source.kind != DescriptorSource::Kind::CombinedImageSampler) {
					continue;
				}
				// A negative index reads unit 0. The result is checked against the array size
				// before it indexes boundTextures.
				const std::int32_t unit = (source.index < 0 ? 0 : source.index);
				if (unit >= std::int32_t(MaxTextureUnits) || drawState.boundTextures[unit] == nullptr) {
					continue;
				}
				VulkanTexture& texture = *drawState.boundTextures[unit];
				CreateTextureImage(texture);
				// At most one branch runs per texture, and new pixels win over a layout change.
				// Render targets are kept out of this branch, so pixels held for the CPU do not
				// replace what was drawn. A texture that is readable and has nothing new matches
				// no branch and leaves the open pass alone.
				if (texture.IsDirty() && texture.HasData() && !texture.IsRenderTarget() && !texture.GetPixels().empty()) {
					EndRenderPass();
					UploadThroughStaging(texture, state.currentCommandBuffer);
				} else if (texture.GetLayout() == VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL) {
					EndRenderPass();
					CreateTextureImage(texture);
					// Makes the fragment shader's reads wait until the colour writes of the
					// earlier pass are finished and visible.
					TransitionImageLayout(state.currentCommandBuffer, texture.GetImage(), VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL,
						VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
						VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT, VK_ACCESS_SHADER_READ_BIT);
					texture.SetLayout(VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
				} else if (texture.GetImage() != VK_NULL_HANDLE && texture.GetLayout() == VK_IMAGE_LAYOUT_UNDEFINED) {
					EndRenderPass();
					clearToReadable(state, texture);
				}
			}
		}

		/** The open pass's render pass, attachment count and size; a null pass when it cannot be had. */
		VkRenderPass openRenderPass(const VulkanDeviceState& state, const VulkanDrawState& drawState, std::uint32_t& attachments, VkExtent2D& extent)
		{
			// Uses the target of the open pass, not the current one, so this is only meaningful
			// after BeginRenderPass() has succeeded.
			const VulkanRenderTarget* target = drawState.openRenderTarget;
			if (target == nullptr) {
				attachments = 1;
				extent = state.screenExtent;
				return GetOrCreateRenderPass(&state.swapchainFormat, 1);
			}
			VkFormat formats[VulkanRenderTarget::MaxAttachments] = {};
			attachments = target->GetAttachmentCount();
			for (std::uint32_t i = 0; i < attachments; i++) {
				formats[i] = target->GetAttachment(i)->GetVkFormat();
			}
			extent = target->GetExtent();
			if (attachments == 0) {
				return VK_NULL_HANDLE;
			}
			return GetOrCreateRenderPass(formats, attachments);
		}

		// Exact float comparison is enough: a needless mismatch costs one repeated command, while
		// a tolerance could leave an outdated viewport in force.
		bool sameViewport(const VkViewport& a, const VkViewport& b) noexcept
		{
			return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height && a.minDepth == b.minDepth && a.maxDepth == b.maxDepth;
		}

		bool sameRect(const VkRect2D& a, const VkRect2D& b) noexcept
		{
			return a.offset.x == b.offset.x && a.offset.y == b.offset.y && a.extent.width == b.extent.width && a.extent.height == b.extent.height;
		}

		/** The device buffer of `buffer` with its current bytes; null when there is none. */
		VkBuffer deviceBufferOf(VulkanBufferObject* buffer)
		{
			return (buffer != nullptr ? CreateMappedBuffer(*buffer) : VK_NULL_HANDLE);
		}
	}

	// The origin moves to the bottom edge and the height turns negative: {0, 0, 800, 600} gives y
	// = 600 and height = -600, so clip-space y = +1 lands on row 0 and y = -1 on row 600. Vulkan
	// accepts a negative height from version 1.1 or with VK_KHR_maintenance1.
	VkViewport MakeFlippedViewport(const std::int32_t (&rect)[4]) noexcept
	{
		return VkViewport{float(rect[0]), float(rect[1] + rect[3]), float(rect[2]), -float(rect[3]), 0.0f, 1.0f};
	}

	VkRect2D MakeScissor(const RenderStateCache& renderState, VkExtent2D extent) noexcept
	{
		const std::int32_t* rect = renderState.scissorRect;
		if (!renderState.scissorEnabled || rect[2] <= 0 || rect[3] <= 0) {
			return VkRect2D{{0, 0}, extent};
		}
		// The sums below are made in 64 bits, so a large offset plus a large size cannot wrap
		// around before it is compared with the target.
		const std::int64_t width = extent.width;
		const std::int64_t height = extent.height;
		const std::int64_t x = std::clamp<std::int64_t>(rect[0], 0, width);
		const std::int64_t y = std::clamp<std::int64_t>(rect[1], 0, height);
		std::int64_t w = rect[2];
		std::int64_t h = rect[3];
		// With an 800 x 600 target, {700, 500, 200, 200} becomes offset (700, 500) and size 100 x
		// 100. A rectangle starting at x = 900 has x clamped to 800 and its width cut to 0, which
		// draws nothing.
		if (x + w > width) {
			w = width - x;
		}
		if (y + h > height) {
			h = height - y;
		}
		return VkRect2D{{std::int32_t(x), std::int32_t(y)}, {std::uint32_t(std::max<std::int64_t>(w, 0)), std::uint32_t(std::max<std::int64_t>(h, 0))}};
	}

	bool RecordDraw(std::uint32_t primitiveType, std::uint32_t firstVertex, std::uint32_t count, bool indexed, std::uint32_t indexByteOffset,
		std::int32_t instanceCount, std::int32_t vertexOffset)
	{
		VulkanDeviceState& state = VulkanDevice::GetState();
		VulkanDrawState& drawState = GetDrawState();
		VulkanShaderProgram* program = drawState.currentProgram;
		// Tested before BeginFrame(), so a draw that cannot happen does not start a frame.
		if (!state.deviceReady || state.device == VK_NULL_HANDLE || program == nullptr || !program->IsDrawable() || count == 0) {
			return false;
		}
		if (!state.frameBegun) {
			BeginFrame();
			// BeginFrame() returns no result, so the flag is read again. It also clears the
			// remembered binds in the same object that drawState refers to, but keeps the current
			// program, target and textures this draw still needs.
			if (!state.frameBegun) {
				return false;
			}
		}

		prepareTextures(*program, state, drawState);
		// The texture step may have ended the pass, so the pass is requested here on each draw.
		// Swapping the two calls could leave the draw outside any pass.
		if (!BeginRenderPass(drawState.currentRenderTarget)) {
			return false;
		}
		std::uint32_t attachments = 1;
		VkExtent2D extent = {};
		const VkRenderPass renderPass = openRenderPass(state, drawState, attachments, extent);
		if (renderPass == VK_NULL_HANDLE) {
			return false;
		}
		const VkPipeline pipeline = GetOrCreatePipeline(*program, primitiveType, renderPass, attachments);
		if (pipeline == VK_NULL_HANDLE) {
			return false;
		}
		const VkCommandBuffer commands = state.currentCommandBuffer;
		if (pipeline != drawState.lastPipeline) {
			state.vkCmdBindPipeline(commands, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
			drawState.lastPipeline = pipeline;
		}

		// Viewport and scissor must be set again in each new command buffer. The two flags force
		// that, as the remembered values themselves survive the start of a frame.
		const VkViewport viewport = MakeFlippedViewport(state.viewportRect);
		if (!drawState.viewportSet || !sameViewport(viewport, drawState.lastViewport)) {
			state.vkCmdSetViewport(commands, 0, 1, &viewport);
			drawState.lastViewport = viewport;
			drawState.viewportSet = true;
		}
		// Cut to the open pass's target, so the same rectangle can give another scissor once the
		// target changes.
		const VkRect2D scissor = MakeScissor(drawState.renderState, extent);
		if (!drawState.scissorSet || !sameRect(scissor, drawState.lastScissor)) {
			state.vkCmdSetScissor(commands, 0, 1, &scissor);
			drawState.lastScissor = scissor;
			drawState.scissorSet = true;
		}

		if (!BuildAndBindDescriptorSet(*program)) {
			return false;
		}

		// A program without attributes reads no vertex input and can draw with no vertex buffer at
		// all.
		if (!program->GetAttributes().empty()) {
			const VkBuffer vertexBuffer = deviceBufferOf(program->GetVertexBufferObject());
			if (vertexBuffer == VK_NULL_HANDLE) {
				return false;
			}
			// The bind is made at offset 0 and the draw call selects the first vertex, so draws
			// from different places in one buffer share a bind.
			if (vertexBuffer != drawState.lastVertexBuffer) {
				const VkDeviceSize offset = 0;
				state.vkCmdBindVertexBuffers(commands, 0, 1, &vertexBuffer, &offset);
				drawState.lastVertexBuffer = vertexBuffer;
			}
		}

		const std::uint32_t instances = (instanceCount < 1 ? 1u : std::uint32_t(instanceCount));
		if (primitiveType == PrimitiveTypes::LineLoop) {
			// Vulkan has no loops: the strip closes with the first vertex repeated through its own indices.
			const std::uint16_t* loopIndices = nullptr;
			if (indexed) {
				VulkanBufferObject* indexObject = program->GetIndexBufferObject();
				// The indices are read on the CPU here, so the range must lie within the buffer:
				// offset 100 with 60 indices needs 100 + 60 * 2 = 220 bytes. The sum is made in 64
				// bits so that it cannot wrap.
				if (indexObject == nullptr || indexObject->GetBytes() == nullptr
					|| std::int64_t(indexByteOffset) + std::int64_t(count) * 2 > indexObject->GetSize()) {
					return false;
				}
				loopIndices = reinterpret_cast<const std::uint16_t*>(indexObject->GetBytes() + indexByteOffset);
			}
			LoopIndices loop;
			if (count >= 2 && PrepareLineLoopIndices(loopIndices, count, loop)) {
				state.vkCmdBindIndexBuffer(commands, loop.buffer, loop.offset, VK_INDEX_TYPE_UINT32);
				// Noting the loop's buffer makes the next ordinary indexed draw bind its own
				// buffer again, with 16-bit indices instead of these 32-bit ones.
				drawState.lastIndexBuffer = loop.buffer;
				drawState.lastIndexOffset = std::uint32_t(loop.offset);
				// The loop's place in its buffer is already in the bind, so the first index is 0.
				// PrepareLineLoopIndices() is not told firstVertex; a loop without indices that
				// starts at vertex 40 therefore gets 40 added here as the vertex offset.
				state.vkCmdDrawIndexed(commands, loop.indexCount, instances, 0, indexed ? vertexOffset : std::int32_t(firstVertex), 0);
				return true;
			}
			// A single vertex has nothing to close.
		}

		if (indexed) {
			const VkBuffer indexBuffer = deviceBufferOf(program->GetIndexBufferObject());
			if (indexBuffer == VK_NULL_HANDLE) {
				return false;
			}
			if (indexBuffer != drawState.lastIndexBuffer || drawState.lastIndexOffset != 0) {
				state.vkCmdBindIndexBuffer(commands, indexBuffer, 0, VK_INDEX_TYPE_UINT16);
				drawState.lastIndexBuffer = indexBuffer;
				drawState.lastIndexOffset = 0;
			}
			// The buffer is bound at its start, so the byte offset becomes an index number: byte
			// 12 is 16-bit index 6.
			state.vkCmdDrawIndexed(commands, count, instances, indexByteOffset / 2, vertexOffset, 0);
		} else {
			state.vkCmdDraw(commands, count, instances, firstVertex, 0);
		}
		return true;
	}
}
