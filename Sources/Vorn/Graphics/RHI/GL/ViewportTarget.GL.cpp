// What viewports ask of the device in the OpenGL build: framebuffers with their attachments, the
// draw framebuffer and the viewport, scissor and clear-colour records.

#include "Vorn/Graphics/RHI/RenderBackend.h"

#include "Vorn/Graphics/RHI/GL/GLFramebuffer.h"
#include "Vorn/Graphics/RHI/GL/GLStateCache.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"

#include <epoxy/gl.h>

namespace Vorn::RHI
{
	namespace
	{
		using DepthStencilFormat = ViewportTarget::DepthStencilFormat;

		// None gives GL_NONE, which is no usable storage format; AttachDepthStencil() turns None
		// away before it asks.
		std::uint32_t internalFormatOf(DepthStencilFormat format) noexcept
		{
			switch (format) {
				case DepthStencilFormat::Depth16: return GL_DEPTH_COMPONENT16;
				case DepthStencilFormat::Depth24: return GL_DEPTH_COMPONENT24;
				case DepthStencilFormat::Depth24Stencil8: return GL_DEPTH24_STENCIL8;
				default: return GL_NONE;
			}
		}

		// Every format but the packed one maps to the depth attachment, None included, so callers
		// test for None first.
		std::uint32_t attachmentOf(DepthStencilFormat format) noexcept
		{
			return (format == DepthStencilFormat::Depth24Stencil8 ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT);
		}
	}

	std::unique_ptr<RenderTarget> ViewportTarget::Create()
	{
		return std::make_unique<GL::GLFramebuffer>();
	}

	bool ViewportTarget::AttachColor(RenderTarget& target, std::uint32_t index, Texture& texture)
	{
		// Completeness can only be asked with the texture in place, so it is attached first and
		// taken off again on failure. Index 2 means GL_COLOR_ATTACHMENT0 + 2, both here and in
		// DetachColor().
		target.AttachTexture(texture, GL_COLOR_ATTACHMENT0 + index);
		if (!target.CheckStatus()) {
			target.DetachTexture(GL_COLOR_ATTACHMENT0 + index);
			return false;
		}
		return true;
	}

	void ViewportTarget::DetachColor(RenderTarget& target, std::uint32_t index)
	{
		target.DetachTexture(GL_COLOR_ATTACHMENT0 + index);
	}

	bool ViewportTarget::AttachDepthStencil(RenderTarget& target, DepthStencilFormat format, std::int32_t width, std::int32_t height)
	{
		// The order of the test matters: None returns before the target is touched.
		if (format == DepthStencilFormat::None || !target.AttachRenderbuffer(internalFormatOf(format), width, height, attachmentOf(format))) {
			return false;
		}
		if (!target.CheckStatus()) {
			// Detached from the same point it was attached to, which depends on the format.
			target.DetachRenderbuffer(attachmentOf(format));
			return false;
		}
		return true;
	}

	void ViewportTarget::DetachDepthStencil(RenderTarget& target, DepthStencilFormat format)
	{
		if (format != DepthStencilFormat::None) {
			target.DetachRenderbuffer(attachmentOf(format));
		}
	}

	void ViewportTarget::BeginOffscreen(RenderTarget& target, std::uint32_t colorAttachments)
	{
		// Bound before DrawBuffers(), because OpenGL keeps the draw-buffer list per framebuffer
		// and sets it on the bound one. Only the draw binding is named, not the read one.
		target.Bind(GL_DRAW_FRAMEBUFFER);
		GL::GLViewport::SetDrawingOffscreen(true);
		target.DrawBuffers(colorAttachments);
	}

	void ViewportTarget::EndOffscreen()
	{
		// Undoes both the binding and the offscreen switch of BeginOffscreen(); leaving the switch
		// on would treat the window as a texture target.
		GL::GLFramebuffer::Unbind(GL_DRAW_FRAMEBUFFER);
		GL::GLViewport::SetDrawingOffscreen(false);
	}

	void ViewportTarget::DiscardDepthStencil(RenderTarget& target, DepthStencilFormat format)
	{
		if (format != DepthStencilFormat::None) {
			const std::uint32_t attachment = attachmentOf(format);
			// Depth and stencil of the packed format share one combined attachment, so the count
			// is 1 for each format.
			target.Invalidate(1, &attachment);
		}
	}

	void ViewportTarget::SetScreenHeight(std::int32_t height)
	{
		GL::GLViewport::SetTargetHeight(height);
	}

	Recti ViewportTarget::GetViewportRect()
	{
		return GL::GLViewport::GetRect();
	}

	void ViewportTarget::SetViewportRect(const Recti& rect)
	{
		GL::GLViewport::SetRect(rect);
	}

	ViewportTarget::ScissorState ViewportTarget::GetScissorState()
	{
		const GL::GLScissorTest::State state = GL::GLScissorTest::GetState();
		return ScissorState{state.enabled, state.rect};
	}

	void ViewportTarget::SetScissorState(const ScissorState& state)
	{
		GL::GLScissorTest::SetState(GL::GLScissorTest::State{state.enabled, state.rect});
	}

	void ViewportTarget::Clear(const Colorf& color, DepthStencilFormat format)
	{
		// Colour is always cleared. Depth16 and Depth24 add the depth bit, Depth24Stencil8 adds
		// depth and stencil, and None adds nothing.
		GLbitfield mask = GL_COLOR_BUFFER_BIT;
		if (format == DepthStencilFormat::Depth16 || format == DepthStencilFormat::Depth24) {
			mask |= GL_DEPTH_BUFFER_BIT;
		} else if (format == DepthStencilFormat::Depth24Stencil8) {
			mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
		}
		if ((mask & GL_DEPTH_BUFFER_BIT) != 0) {
			// A depth clear obeys the write mask: it must be on, or the depth of the last frame stays.
			GL::GLDepthTest::EnableDepthMask();
		}
		// glClear() uses the current clear colour, so the old one is kept and set again
		// afterwards. The depth write mask is not put back: it stays on after a clear that
		// included depth.
		const Colorf previous = GL::GLClearColor::Get();
		GL::GLClearColor::Set(color);
		glClear(mask);
		GL::GLClearColor::Set(previous);
	}
}
