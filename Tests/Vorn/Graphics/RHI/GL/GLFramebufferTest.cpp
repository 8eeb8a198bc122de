/*
 * Checks a framebuffer wrapper against a live GL context: attaching textures and renderbuffers,
 * completeness, binding, draw buffer selection, invalidation and destruction. Tests drive the
 * wrapper, then compare its recorded state with what GL reports through the fixture's queries.
 * Where redundant calls should be skipped, counters on the GL entry points show how many got
 * through. Attachment queries read the framebuffer that is bound at that moment, so a test binds
 * its object before using them.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLFramebuffer.h>
#include <Vorn/Graphics/RHI/GL/GLTexture.h>
#include <Vorn/Graphics/Texture.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstdint>

using namespace Vorn;
using namespace Vorn::RHI::GL;

namespace
{
	using BindFramebufferCalls = GLTesting::CountedEntryPoint<&epoxy_glBindFramebuffer>;
	using DrawBuffersCalls = GLTesting::CountedEntryPoint<&epoxy_glDrawBuffers>;
	using InvalidateFramebufferCalls = GLTesting::CountedEntryPoint<&epoxy_glInvalidateFramebuffer>;

	class GLFramebufferTest : public GLTesting::GLContextTest
	{
	protected:
		// GL_FRAMEBUFFER means the draw binding in this query, so the framebuffer under test has
		// to be bound there first; the window's framebuffer has no such attachments.
		static GLint attachmentParameter(GLenum attachment, GLenum name)
		{
			GLint value = 0;
			glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, name, &value);
			return value;
		}

		static GLint bound(GLenum binding)
		{
			// Starts at -1 because 0 is a real answer, the window; a failed query therefore cannot
			// pass for it.
			GLint value = -1;
			glGetIntegerv(binding, &value);
			return value;
		}
	};

	TEST_F(GLFramebufferTest, ATextureAndADepthBufferMakeItComplete)
	{
		Texture colour;
		ASSERT_TRUE(colour.Initialize("target", PixelFormat::RGBA8, 32, 16));
		GLFramebuffer framebuffer;
		EXPECT_FALSE(framebuffer.CheckStatus()) << "nothing attached";
		framebuffer.AttachTexture(*colour.GetGLTexture(), GL_COLOR_ATTACHMENT0);
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_DEPTH_COMPONENT24, 32, 16, GL_DEPTH_ATTACHMENT));
		EXPECT_TRUE(framebuffer.CheckStatus());
		// The check leaves GL drawing to the window.
		EXPECT_EQ(bound(GL_DRAW_FRAMEBUFFER_BINDING), 0);
		EXPECT_EQ(GLFramebuffer::GetBoundDrawHandle(), 0u);

		// CheckStatus() left the window bound, so the attachments can be queried only after
		// binding the framebuffer again.
		GLFramebuffer::BindHandle(framebuffer.GetGLHandle());
		EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), GLint(colour.GetGLTexture()->GetGLHandle()));
		EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_RENDERBUFFER);
		EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 24);
		EXPECT_EQ(GLRenderbuffer::GetBoundHandle(), 0u) << "the renderbuffer is unbound after its storage was given";

		framebuffer.DetachTexture(GL_COLOR_ATTACHMENT0);
		EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_NONE);
		EXPECT_TRUE(framebuffer.DetachRenderbuffer(GL_DEPTH_ATTACHMENT));
		// The first detach removed the entry for this point, so the second finds nothing and
		// returns false.
		EXPECT_FALSE(framebuffer.DetachRenderbuffer(GL_DEPTH_ATTACHMENT));
		EXPECT_EQ(framebuffer.GetNumRenderbuffers(), 0u);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLFramebufferTest, ATakenAttachmentPointOrAFourthRenderbufferIsRefused)
	{
		GLFramebuffer framebuffer;
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_DEPTH_COMPONENT24, 8, 8, GL_DEPTH_ATTACHMENT));
		// The refusal comes from the taken point, not from lack of room: one of three places is in
		// use.
		EXPECT_FALSE(framebuffer.AttachRenderbuffer(GL_DEPTH_COMPONENT24, 8, 8, GL_DEPTH_ATTACHMENT));
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_RGBA8, 8, 8, GL_COLOR_ATTACHMENT0));
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_RGBA8, 8, 8, GL_COLOR_ATTACHMENT1));
		// Depth, colour 0 and colour 1 fill the three places; colour 2 is a free point but would
		// be a fourth renderbuffer.
		EXPECT_FALSE(framebuffer.AttachRenderbuffer(GL_RGBA8, 8, 8, GL_COLOR_ATTACHMENT2));
		EXPECT_EQ(framebuffer.GetNumRenderbuffers(), 3u);

		// Detaching the first moves the last into its place; both stay attached in GL.
		ASSERT_TRUE(framebuffer.DetachRenderbuffer(GL_DEPTH_ATTACHMENT));
		// A place is free again after the detach. The new buffer has 16 bits instead of 24, so the
		// depth size queried below tells it from the old one.
		EXPECT_TRUE(framebuffer.AttachRenderbuffer(GL_DEPTH_COMPONENT16, 8, 8, GL_DEPTH_ATTACHMENT));
		GLFramebuffer::BindHandle(framebuffer.GetGLHandle());
		EXPECT_EQ(attachmentParameter(GL_COLOR_ATTACHMENT1, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), GL_RENDERBUFFER);
		EXPECT_EQ(attachmentParameter(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE), 16);
		EXPECT_TRUE(framebuffer.CheckStatus());
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLFramebufferTest, BindingsAndDrawBuffersAreSetOnlyWhenTheyChange)
	{
		GLFramebuffer framebuffer;
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_RGBA8, 4, 4, GL_COLOR_ATTACHMENT0));
		// Gives both bindings a known start, since attaching may have left the framebuffer bound
		// and the first counted Bind() would then be skipped.
		GLFramebuffer::Unbind(GL_FRAMEBUFFER);
		// The lambda calls each counted function once. epoxy resolves an entry point at its first
		// call and rewrites the pointer, which would undo a replacement made earlier. These calls
		// are not part of the counts below.
		GLTesting::EntryPointCounter<BindFramebufferCalls, DrawBuffersCalls> counter([] {
			glBindFramebuffer(GL_FRAMEBUFFER, 0);
			const GLenum back = GL_BACK;
			glDrawBuffers(1, &back);
		});

		framebuffer.Bind(GL_DRAW_FRAMEBUFFER);
		framebuffer.Bind(GL_DRAW_FRAMEBUFFER);
		EXPECT_EQ(BindFramebufferCalls::calls, 1);
		EXPECT_EQ(bound(GL_DRAW_FRAMEBUFFER_BINDING), GLint(framebuffer.GetGLHandle()));
		EXPECT_EQ(bound(GL_READ_FRAMEBUFFER_BINDING), 0);
		// Both bindings are needed for the general target: only the read one is missing, one call.
		GLFramebuffer::BindHandle(framebuffer.GetGLHandle());
		GLFramebuffer::BindHandle(framebuffer.GetGLHandle());
		// The first BindHandle() supplies the missing read binding (1 + 1 = 2); the second finds
		// both in place.
		EXPECT_EQ(BindFramebufferCalls::calls, 2);

		framebuffer.DrawBuffers(1);
		framebuffer.DrawBuffers(1);
		EXPECT_EQ(DrawBuffersCalls::calls, 1);
		EXPECT_EQ(framebuffer.GetNumDrawBuffers(), 1u);
		// The refused request keeps the earlier selection, so draw buffer 0 is still colour
		// attachment 0.
		framebuffer.DrawBuffers(8);
		EXPECT_EQ(DrawBuffersCalls::calls, 1) << "eight draw buffers are beyond what is selected";
		EXPECT_EQ(bound(GL_DRAW_BUFFER0), GL_COLOR_ATTACHMENT0);

		counter.reset();
		// Both bindings hold the framebuffer here. Releasing the draw one takes a single call and
		// leaves the read one for the general Unbind() below.
		GLFramebuffer::Unbind(GL_DRAW_FRAMEBUFFER);
		GLFramebuffer::Unbind(GL_DRAW_FRAMEBUFFER);
		EXPECT_EQ(BindFramebufferCalls::calls, 1);
		GLFramebuffer::Unbind(GL_FRAMEBUFFER);
		GLFramebuffer::Unbind(GL_FRAMEBUFFER);
		EXPECT_EQ(BindFramebufferCalls::calls, 2) << "the read binding was still the framebuffer";
		EXPECT_EQ(bound(GL_READ_FRAMEBUFFER_BINDING), 0);
	}

	TEST_F(GLFramebufferTest, DestroyingTheDrawTargetLeavesGLDrawingToTheWindow)
	{
		auto framebuffer = std::make_unique<GLFramebuffer>();
		ASSERT_TRUE(framebuffer->AttachRenderbuffer(GL_DEPTH24_STENCIL8, 4, 4, GL_DEPTH_STENCIL_ATTACHMENT));
		framebuffer->Bind(GL_DRAW_FRAMEBUFFER);
		ASSERT_NE(bound(GL_DRAW_FRAMEBUFFER_BINDING), 0);
		// The name is kept because the object is gone when glIsFramebuffer() is asked whether GL
		// deleted it.
		const GLuint name = framebuffer->GetGLHandle();
		framebuffer.reset();
		EXPECT_EQ(bound(GL_DRAW_FRAMEBUFFER_BINDING), 0);
		EXPECT_EQ(GLFramebuffer::GetBoundDrawHandle(), 0u);
		EXPECT_EQ(glIsFramebuffer(name), GL_FALSE);
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLFramebufferTest, TheDepthAttachmentCanBeInvalidated)
	{
		GLFramebuffer framebuffer;
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_RGBA8, 4, 4, GL_COLOR_ATTACHMENT0));
		ASSERT_TRUE(framebuffer.AttachRenderbuffer(GL_DEPTH_COMPONENT16, 4, 4, GL_DEPTH_ATTACHMENT));
		// Zero attachments make this first call harmless: it gets the entry point resolved without
		// discarding any contents.
		GLTesting::EntryPointCounter<InvalidateFramebufferCalls> counter([] { glInvalidateFramebuffer(GL_FRAMEBUFFER, 0, nullptr); });
		const std::uint32_t depth = GL_DEPTH_ATTACHMENT;
		framebuffer.Invalidate(1, &depth);
		EXPECT_EQ(InvalidateFramebufferCalls::calls, 1);
		framebuffer.Invalidate(0, nullptr);
		EXPECT_EQ(InvalidateFramebufferCalls::calls, 1) << "nothing to invalidate";
		// Invalidate() works on the bound framebuffer and leaves it bound for drawing, so the
		// window is not the target afterwards.
		EXPECT_EQ(GLFramebuffer::GetBoundDrawHandle(), framebuffer.GetGLHandle());
		EXPECT_TRUE(noGLError());
	}
}
