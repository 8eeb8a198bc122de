// What viewports ask of the device in the Vulkan build. A viewport's target is a VulkanRenderTarget
// whose framebuffer and render pass BeginRenderPass() makes at the first draw or clear; here the
// viewport only makes it the current target, so that the draws and clears recorded while it draws
// go into it. The viewport and scissor rectangles are the draw state's, from which draw recording
// sets the dynamic viewport and scissor of each draw. Targets have colour attachments only: a depth
// format is recorded by the viewport, but no buffer is made and depth is never cleared.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanDevice.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanDrawState.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"

#include <algorithm>
#include <array>

namespace Vorn::RHI
{
	namespace
	{
		/** GL's colour clear bit: the mask ClearAttachments() takes, of which only colour applies here. */
		constexpr std::uint32_t ColorBufferBit = 0x4000;
	}

	std::unique_ptr<RenderTarget> ViewportTarget::Create()
	{
		return std::make_unique<Vulkan::VulkanRenderTarget>();
	}

	bool ViewportTarget::AttachColor(RenderTarget& target, std::uint32_t index, Texture& texture)
	{
		// The attachments in use run from the first without a gap: one behind an empty first slot
		// would never be drawn into, so the target is not complete with it.
		if (index != 0 && target.GetAttachment(0) == nullptr) {
			return false;
		}
		// Makes the texture a render target: an image made for sampling only is made again with
		// attachment usage at the next use, and the framebuffer is rebuilt with the new view.
		return target.SetAttachment(index, &texture);
	}

	void ViewportTarget::DetachColor(RenderTarget& target, std::uint32_t index)
	{
		target.SetAttachment(index, nullptr);
	}

	bool ViewportTarget::AttachDepthStencil(RenderTarget& target, DepthStencilFormat format, std::int32_t width, std::int32_t height)
	{
		// No depth buffer is made in this build (the queue orders the draws instead, RenderState::
		// HasDepthTest()); the viewport records the format for a target that has a colour texture.
		(void)width;
		(void)height;
		return format != DepthStencilFormat::None && target.GetAttachment(0) != nullptr;
	}

	void ViewportTarget::DetachDepthStencil(RenderTarget& target, DepthStencilFormat format)
	{
		(void)target;
		(void)format;
	}

	void ViewportTarget::BeginOffscreen(RenderTarget& target, std::uint32_t colorAttachments)
	{
		// The render pass is begun by the first draw or clear, so a viewport that records nothing
		// opens none; the clear count makes the clear reach every attached texture.
		Vulkan::GetDrawState().currentRenderTarget = &target;
		target.SetClearCount(colorAttachments);
	}

	void ViewportTarget::EndOffscreen()
	{
		// The pass stays open: the next draw into another target, a texture's layout change or the
		// presentation ends it.
		Vulkan::GetDrawState().currentRenderTarget = nullptr;
	}

	void ViewportTarget::DiscardDepthStencil(RenderTarget& target, DepthStencilFormat format)
	{
		(void)target;
		(void)format;
	}

	void ViewportTarget::SetScreenHeight(std::int32_t height)
	{
		// Rectangles are not flipped against the window: a Vulkan framebuffer's first row is its top,
		// as the engine's rectangles have it.
		(void)height;
	}

	Recti ViewportTarget::GetViewportRect()
	{
		const std::int32_t(&rect)[4] = Vulkan::VulkanDevice::GetState().viewportRect;
		return Recti(rect[0], rect[1], rect[2], rect[3]);
	}

	void ViewportTarget::SetViewportRect(const Recti& rect)
	{
		std::int32_t(&viewportRect)[4] = Vulkan::VulkanDevice::GetState().viewportRect;
		viewportRect[0] = rect.X;
		viewportRect[1] = rect.Y;
		viewportRect[2] = rect.W;
		viewportRect[3] = rect.H;
	}

	ViewportTarget::ScissorState ViewportTarget::GetScissorState()
	{
		const Vulkan::RenderStateCache& renderState = Vulkan::GetDrawState().renderState;
		return ScissorState{renderState.scissorEnabled, Recti(renderState.scissorRect[0], renderState.scissorRect[1], renderState.scissorRect[2], renderState.scissorRect[3])};
	}

	void ViewportTarget::SetScissorState(const ScissorState& state)
	{
		Vulkan::RenderStateCache& renderState = Vulkan::GetDrawState().renderState;
		renderState.scissorEnabled = state.enabled;
		renderState.scissorRect[0] = state.rect.X;
		renderState.scissorRect[1] = state.rect.Y;
		renderState.scissorRect[2] = state.rect.W;
		renderState.scissorRect[3] = state.rect.H;
	}

	void ViewportTarget::Clear(const Colorf& color, DepthStencilFormat format)
	{
		// Targets have colour attachments only: the depth format asks for nothing more to clear.
		(void)format;
		float (&clearColor)[4] = Vulkan::GetDrawState().clearColor;
		const std::array<float, 4> previous = {clearColor[0], clearColor[1], clearColor[2], clearColor[3]};
		clearColor[0] = color.R;
		clearColor[1] = color.G;
		clearColor[2] = color.B;
		clearColor[3] = color.A;
		Vulkan::ClearAttachments(ColorBufferBit);
		std::copy(previous.begin(), previous.end(), clearColor);
	}
}
