#pragma once

#include "Shared/Containers/SmallVector.h"

#include <cstdint>
#include <memory>

namespace Vorn::RHI::GL
{
	class GLTexture;

	/**
		A GL renderbuffer attached to a framebuffer: the depth (or depth and stencil) buffer of an
		off-screen viewport. Owned by its framebuffer. The renderbuffer bound last is remembered
		process-wide.
	*/
	class GLRenderbuffer
	{
	public:
		/** Generates the renderbuffer and gives it storage of `internalFormat`, `width` × `height`. */
		GLRenderbuffer(std::uint32_t internalFormat, std::int32_t width, std::int32_t height, std::uint32_t attachment);
		/** Unbinds it when it is bound, then deletes it. */
		~GLRenderbuffer();

		GLRenderbuffer(const GLRenderbuffer&) = delete;
		GLRenderbuffer& operator=(const GLRenderbuffer&) = delete;

		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}
		/** The framebuffer attachment point it is meant for. */
		std::uint32_t GetAttachment() const noexcept
		{
			return _attachment;
		}

		/** Binds `glHandle` to GL_RENDERBUFFER unless the record holds it. */
		static void BindHandle(std::uint32_t glHandle);
		static std::uint32_t GetBoundHandle() noexcept;

	private:
		std::uint32_t _glHandle;
		std::uint32_t _attachment;
	};

	/**
		The OpenGL build's render target: a framebuffer object with its colour textures (not owned) and
		up to three renderbuffers, each at its own attachment point. The names bound as read and as
		draw framebuffer are remembered process-wide, so binding what is bound costs no GL call.
		Viewports decide what is attached and when it is drawn into. One context per process, main
		thread only; a new context starts the records afresh (ResetBindings()).
	*/
	class GLFramebuffer
	{
	public:
		/** Renderbuffers one framebuffer holds at most. */
		static constexpr std::uint32_t MaxRenderbuffers = 3;
		/** Colour attachments DrawBuffers() selects at most. */
		static constexpr std::uint32_t MaxDrawbuffers = 8;

		GLFramebuffer();
		/** Unbinds it where the records hold it (so GL draws to the window again), deletes it and its renderbuffers. */
		~GLFramebuffer();

		GLFramebuffer(const GLFramebuffer&) = delete;
		GLFramebuffer& operator=(const GLFramebuffer&) = delete;

		/** Binds `glHandle` as read and draw framebuffer unless both records hold it. */
		static void BindHandle(std::uint32_t glHandle);
		/** Binds this framebuffer to `target` (GL_FRAMEBUFFER, GL_READ_FRAMEBUFFER or GL_DRAW_FRAMEBUFFER) unless the record holds it. */
		void Bind(std::uint32_t target);
		/** Binds the window's framebuffer (0) to `target` unless the records say it is there already. */
		static void Unbind(std::uint32_t target);

		/**
			Adds a renderbuffer of `internalFormat` at `attachment`. False when three are attached or
			one uses that point already.
		*/
		bool AttachRenderbuffer(std::uint32_t internalFormat, std::int32_t width, std::int32_t height, std::uint32_t attachment);
		/** Detaches and deletes the renderbuffer at `attachment`; false when there is none. */
		bool DetachRenderbuffer(std::uint32_t attachment);
		/** Attaches level 0 of `texture` at `attachment`; the texture stays its owner's. */
		void AttachTexture(const GLTexture& texture, std::uint32_t attachment);
		/** Leaves `attachment` without a texture. */
		void DetachTexture(std::uint32_t attachment);
		/** glDrawBuffers() with the first `count` colour attachments (0 to 7), unless that count is set already. */
		void DrawBuffers(std::uint32_t count);
		/** True when GL reports the framebuffer complete; it is unbound afterwards. */
		bool CheckStatus();
		/** Tells GL that the contents of the `count` attachments need not be kept (depth after drawing). */
		void Invalidate(std::int32_t count, const std::uint32_t* attachments);

		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}
		std::uint32_t GetNumRenderbuffers() const noexcept
		{
			return std::uint32_t(_attachedRenderbuffers.size());
		}
		std::uint32_t GetNumDrawBuffers() const noexcept
		{
			return _numDrawBuffers;
		}

		/** What the records hold as read and as draw framebuffer. */
		static std::uint32_t GetBoundReadHandle() noexcept;
		static std::uint32_t GetBoundDrawHandle() noexcept;
		/** A new context: the window's framebuffer and no renderbuffer bound. */
		static void ResetBindings() noexcept;

	private:
		std::uint32_t _numDrawBuffers;
		Haxel::Containers::SmallVector<std::unique_ptr<GLRenderbuffer>, 4> _attachedRenderbuffers;
		std::uint32_t _glHandle;

		/** Binds `glHandle` to `target` unless the records hold it there. */
		static void BindTarget(std::uint32_t target, std::uint32_t glHandle);
	};
}
