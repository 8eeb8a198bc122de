// What viewports ask of the device in the Vulkan build. The render targets keep their colour
// attachments already; drawing into them (render passes begun and ended around a viewport's queue,
// clears as load operations, the viewport and scissor rectangles as dynamic state, depth buffers)
// is not recorded yet: the rectangles are only remembered and nothing is drawn or cleared.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/Vulkan/VulkanRenderTarget.h"

namespace Vorn::RHI
{
	namespace
	{
		Recti viewportRect;
		ViewportTarget::ScissorState scissorState;
	}

	std::unique_ptr<RenderTarget> ViewportTarget::Create()
	{
		return std::make_unique<Vulkan::VulkanRenderTarget>();
	}

	bool ViewportTarget::AttachColor(RenderTarget& target, std::uint32_t index, Texture& texture)
	{
		return target.SetAttachment(index, &texture);
	}

	void ViewportTarget::DetachColor(RenderTarget& target, std::uint32_t index)
	{
		target.SetAttachment(index, nullptr);
	}

	bool ViewportTarget::AttachDepthStencil(RenderTarget& target, DepthStencilFormat format, std::int32_t width, std::int32_t height)
	{
		// Targets have colour attachments only so far; a viewport asking for depth goes on without it.
		(void)target;
		(void)width;
		(void)height;
		return format != DepthStencilFormat::None;
	}

	void ViewportTarget::DetachDepthStencil(RenderTarget& target, DepthStencilFormat format)
	{
		(void)target;
		(void)format;
	}

	void ViewportTarget::BeginOffscreen(RenderTarget& target, std::uint32_t colorAttachments)
	{
		(void)target;
		(void)colorAttachments;
	}

	void ViewportTarget::EndOffscreen() {}

	void ViewportTarget::DiscardDepthStencil(RenderTarget& target, DepthStencilFormat format)
	{
		(void)target;
		(void)format;
	}

	void ViewportTarget::SetScreenHeight(std::int32_t height)
	{
		(void)height;
	}

	Recti ViewportTarget::GetViewportRect()
	{
		return viewportRect;
	}

	void ViewportTarget::SetViewportRect(const Recti& rect)
	{
		viewportRect = rect;
	}

	ViewportTarget::ScissorState ViewportTarget::GetScissorState()
	{
		return scissorState;
	}

	void ViewportTarget::SetScissorState(const ScissorState& state)
	{
		scissorState = state;
	}

	void ViewportTarget::Clear(const Colorf& color, DepthStencilFormat format)
	{
		(void)color;
		(void)format;
	}
}
