/*
 * Manages framebuffer objects and the renderbuffers they own, and remembers which names are bound
 * so that repeated binds cost nothing. Read and draw framebuffers have separate records, and
 * binding to GL_FRAMEBUFFER sets both. Attaching, detaching and invalidating first bind the
 * framebuffer they change and leave it bound for reading and drawing, while CheckStatus() ends
 * with framebuffer 0 bound. The records are shared by the whole process, so they hold only while
 * framebuffer and renderbuffer binds go through these classes.
 */
#include "Vorn/Graphics/RHI/GL/GLFramebuffer.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLTexture.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		std::uint32_t boundRenderbuffer = 0;
		std::uint32_t boundReadFramebuffer = 0;
		std::uint32_t boundDrawFramebuffer = 0;

		/** -1 until asked in the current context, then whether glInvalidateFramebuffer() exists. */
		std::int32_t canInvalidate = -1;

		constexpr GLenum ColorAttachments[GLFramebuffer::MaxDrawbuffers] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1, GL_COLOR_ATTACHMENT2,
			GL_COLOR_ATTACHMENT3, GL_COLOR_ATTACHMENT4, GL_COLOR_ATTACHMENT5, GL_COLOR_ATTACHMENT6, GL_COLOR_ATTACHMENT7};
	}

	// ---- Renderbuffer ------------------------------------------------------------------------------

	GLRenderbuffer::GLRenderbuffer(std::uint32_t internalFormat, std::int32_t width, std::int32_t height, std::uint32_t attachment)
		: _glHandle(0), _attachment(attachment)
	{
		glGenRenderbuffers(1, &_glHandle);
		// Storage is given to whichever renderbuffer is bound, so the bind has to come first.
		// Going through BindHandle() keeps the record in step.
		BindHandle(_glHandle);
		glRenderbufferStorage(GL_RENDERBUFFER, internalFormat, width, height);
		BindHandle(0);
	}

	GLRenderbuffer::~GLRenderbuffer()
	{
		// GL may reuse the name after deletion. A stale record would then make BindHandle() skip
		// the bind a new renderbuffer needs before it gets its storage.
		if (boundRenderbuffer == _glHandle) {
			glBindRenderbuffer(GL_RENDERBUFFER, 0);
			boundRenderbuffer = 0;
		}
		glDeleteRenderbuffers(1, &_glHandle);
	}

	void GLRenderbuffer::BindHandle(std::uint32_t glHandle)
	{
		if (boundRenderbuffer != glHandle) {
			glBindRenderbuffer(GL_RENDERBUFFER, glHandle);
			boundRenderbuffer = glHandle;
		}
	}

	std::uint32_t GLRenderbuffer::GetBoundHandle() noexcept
	{
		return boundRenderbuffer;
	}

	// ---- Framebuffer -------------------------------------------------------------------------------

	GLFramebuffer::GLFramebuffer() : _numDrawBuffers(0), _glHandle(0)
	{
		glGenFramebuffers(1, &_glHandle);
	}

	GLFramebuffer::~GLFramebuffer()
	{
		// The two bindings are checked separately because the framebuffer may be bound for reading
		// only or for drawing only.
		if (boundReadFramebuffer == _glHandle) {
			glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
			boundReadFramebuffer = 0;
		}
		if (boundDrawFramebuffer == _glHandle) {
			glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
			boundDrawFramebuffer = 0;
		}
		glDeleteFramebuffers(1, &_glHandle);
		// The renderbuffers go after the framebuffer that refers to them, last one first; each
		// destructor deletes its GL object.
		while (!_attachedRenderbuffers.empty()) {
			_attachedRenderbuffers.pop_back();
		}
	}

	void GLFramebuffer::BindHandle(std::uint32_t glHandle)
	{
		// One differing record is enough to bind again, since the call sets both. With read at 5
		// and draw at 0, asking for 5 fails the second test, and a single call brings both to 5.
		if (boundReadFramebuffer != glHandle || boundDrawFramebuffer != glHandle) {
			glBindFramebuffer(GL_FRAMEBUFFER, glHandle);
			boundReadFramebuffer = glHandle;
			boundDrawFramebuffer = glHandle;
		}
	}

	void GLFramebuffer::Bind(std::uint32_t target)
	{
		BindTarget(target, _glHandle);
	}

	void GLFramebuffer::Unbind(std::uint32_t target)
	{
		BindTarget(target, 0);
	}

	void GLFramebuffer::BindTarget(std::uint32_t target, std::uint32_t glHandle)
	{
		switch (target) {
			case GL_FRAMEBUFFER: BindHandle(glHandle); break;
			case GL_READ_FRAMEBUFFER:
				if (boundReadFramebuffer != glHandle) {
					glBindFramebuffer(GL_READ_FRAMEBUFFER, glHandle);
					boundReadFramebuffer = glHandle;
				}
				break;
			case GL_DRAW_FRAMEBUFFER:
				if (boundDrawFramebuffer != glHandle) {
					glBindFramebuffer(GL_DRAW_FRAMEBUFFER, glHandle);
					boundDrawFramebuffer = glHandle;
				}
				break;
			// An unknown target is logged and leaves both GL and the records as they were.
			default: LOGE("Framebuffer target 0x{:x} is not known", target); break;
		}
	}

	bool GLFramebuffer::AttachRenderbuffer(std::uint32_t internalFormat, std::int32_t width, std::int32_t height, std::uint32_t attachment)
	{
		if (_attachedRenderbuffers.size() >= MaxRenderbuffers) {
			return false;
		}
		// Each attachment point holds one renderbuffer, which lets DetachRenderbuffer() stop at
		// the first match.
		for (const std::unique_ptr<GLRenderbuffer>& renderbuffer : _attachedRenderbuffers) {
			if (renderbuffer->GetAttachment() == attachment) {
				return false;
			}
		}
		std::unique_ptr<GLRenderbuffer>& renderbuffer = _attachedRenderbuffers.emplace_back(
			std::make_unique<GLRenderbuffer>(internalFormat, width, height, attachment));
		// Creating the renderbuffer touched only the renderbuffer binding, so the framebuffer
		// still has to be bound before the attach call.
		BindHandle(_glHandle);
		glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, renderbuffer->GetGLHandle());
		return true;
	}

	bool GLFramebuffer::DetachRenderbuffer(std::uint32_t attachment)
	{
		for (std::size_t i = 0; i < _attachedRenderbuffers.size(); i++) {
			if (_attachedRenderbuffers[i]->GetAttachment() != attachment) {
				continue;
			}
			BindHandle(_glHandle);
			// The attachment point is emptied while the renderbuffer still exists; pop_back()
			// below destroys it.
			glFramebufferRenderbuffer(GL_FRAMEBUFFER, attachment, GL_RENDERBUFFER, 0);
			// The last entry takes the place of the removed one, so order is not kept: removing A
			// from A, B, C leaves C, B. When the match is already last, no swap is needed.
			if (i + 1 < _attachedRenderbuffers.size()) {
				std::swap(_attachedRenderbuffers[i], _attachedRenderbuffers.back());
			}
			_attachedRenderbuffers.pop_back();
			return true;
		}
		return false;
	}

	void GLFramebuffer::AttachTexture(const GLTexture& texture, std::uint32_t attachment)
	{
		BindHandle(_glHandle);
		// Nothing here keeps the texture alive, so its owner must hold it for as long as this
		// framebuffer is used with it.
		glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, texture.GetTarget(), texture.GetGLHandle(), 0);
	}

	void GLFramebuffer::DetachTexture(std::uint32_t attachment)
	{
		BindHandle(_glHandle);
		// Texture name 0 means detach, whatever kind of texture was attached.
		glFramebufferTexture2D(GL_FRAMEBUFFER, attachment, GL_TEXTURE_2D, 0, 0);
	}

	void GLFramebuffer::DrawBuffers(std::uint32_t count)
	{
		// GL keeps the draw buffer selection in each framebuffer object, so the count is
		// remembered per object. glDrawBuffers() changes the framebuffer bound for drawing, which
		// must be this one when the method is called.
		if (count < MaxDrawbuffers && count != _numDrawBuffers) {
			glDrawBuffers(GLsizei(count), ColorAttachments);
			_numDrawBuffers = count;
		}
	}

	bool GLFramebuffer::CheckStatus()
	{
		BindHandle(_glHandle);
		const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
		// Whatever was bound before the check is not restored; callers that go on drawing
		// off-screen have to bind again.
		Unbind(GL_FRAMEBUFFER);
		return status == GL_FRAMEBUFFER_COMPLETE;
	}

	void GLFramebuffer::Invalidate(std::int32_t count, const std::uint32_t* attachments)
	{
		// The question needs a current context, so it waits for the first call. epoxy gives the
		// version as major times ten plus minor: 43 is 4.3, and a 3.3 context (33) passes only
		// with the extension.
		if (canInvalidate < 0) {
			canInvalidate = (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_invalidate_subdata") ? 1 : 0);
		}
		// Only a hint that spares the driver keeping the contents: a device without it keeps them.
		if (canInvalidate == 0 || count <= 0 || attachments == nullptr) {
			return;
		}
		BindHandle(_glHandle);
		glInvalidateFramebuffer(GL_FRAMEBUFFER, count, attachments);
	}

	std::uint32_t GLFramebuffer::GetBoundReadHandle() noexcept
	{
		return boundReadFramebuffer;
	}

	std::uint32_t GLFramebuffer::GetBoundDrawHandle() noexcept
	{
		return boundDrawFramebuffer;
	}

	void GLFramebuffer::ResetBindings() noexcept
	{
		boundReadFramebuffer = 0;
		boundDrawFramebuffer = 0;
		boundRenderbuffer = 0;
		// The next context may come from another device or version, so support is asked for again.
		canInvalidate = -1;
	}
}
