/*
 * Checks the records that keep viewport, scissor, blending and depth mask requests from reaching
 * GL when nothing would change. Each test makes requests through the static state classes, then
 * compares the state read back from GL, the number of calls that reached the driver, or both.
 * Rectangles are given from the top of the window and flipped for GL with the target height,
 * except while drawing off screen. The records are static and outlive a test, so the fixture puts
 * the drawing mode and the scissor test back before the context closes.
 */
#include "Vorn/Graphics/RHI/GL/GLTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLStateCache.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

using namespace Vorn;
using namespace Vorn::RHI::GL;
using Haxel::TraceLevel;

namespace
{
	using ViewportCalls = GLTesting::CountedEntryPoint<&epoxy_glViewport>;
	using ScissorCalls = GLTesting::CountedEntryPoint<&epoxy_glScissor>;
	using EnableCalls = GLTesting::CountedEntryPoint<&epoxy_glEnable>;
	using DisableCalls = GLTesting::CountedEntryPoint<&epoxy_glDisable>;
	using BlendFuncSeparateCalls = GLTesting::CountedEntryPoint<&epoxy_glBlendFuncSeparate>;
	using DepthMaskCalls = GLTesting::CountedEntryPoint<&epoxy_glDepthMask>;

	/** Calls each counted entry point once with what GL holds, so that nothing changes. */
	void resolveEntryPoints()
	{
		// One array serves both boxes: each is read and handed straight back.
		GLint box[4] = {};
		glGetIntegerv(GL_VIEWPORT, box);
		glViewport(box[0], box[1], box[2], box[3]);
		glGetIntegerv(GL_SCISSOR_BOX, box);
		glScissor(box[0], box[1], box[2], box[3]);
		// Dithering is on in a new context and the scissor test is off, so neither call changes
		// anything there.
		glEnable(GL_DITHER);
		glDisable(GL_SCISSOR_TEST);
		GLint factors[4] = {};
		glGetIntegerv(GL_BLEND_SRC_RGB, &factors[0]);
		glGetIntegerv(GL_BLEND_DST_RGB, &factors[1]);
		glGetIntegerv(GL_BLEND_SRC_ALPHA, &factors[2]);
		glGetIntegerv(GL_BLEND_DST_ALPHA, &factors[3]);
		glBlendFuncSeparate(GLenum(factors[0]), GLenum(factors[1]), GLenum(factors[2]), GLenum(factors[3]));
		// Depth writes are on in a new context, so this too leaves the state as it was.
		glDepthMask(GL_TRUE);
	}

	class GLStateCacheTest : public GLTesting::GLContextTest
	{
	protected:
		using Counter = GLTesting::EntryPointCounter<ViewportCalls, ScissorCalls, EnableCalls, DisableCalls, BlendFuncSeparateCalls, DepthMaskCalls>;

		static Recti glViewportBox()
		{
			GLint box[4] = {};
			glGetIntegerv(GL_VIEWPORT, box);
			return Recti(box[0], box[1], box[2], box[3]);
		}

		static Recti glScissorBox()
		{
			GLint box[4] = {};
			glGetIntegerv(GL_SCISSOR_BOX, box);
			return Recti(box[0], box[1], box[2], box[3]);
		}

		// Both calls may reach GL, so they come before the base class closes the window.
		void TearDown() override
		{
			GLViewport::SetDrawingOffscreen(false);
			GLScissorTest::Disable();
			GLContextTest::TearDown();
		}
	};

	TEST_F(GLStateCacheTest, RectanglesAreFlippedOnlyWhileDrawingToTheWindow)
	{
		GLViewport::SetTargetHeight(405);
		GLViewport::SetRect(Recti(0, 5, 720, 400));
		// GL counts y from the bottom: 405 - 5 - 400 = 0. The record still returns the rectangle
		// as requested.
		EXPECT_EQ(glViewportBox(), Recti(0, 0, 720, 400));
		EXPECT_EQ(GLViewport::GetRect(), Recti(0, 5, 720, 400));
		GLScissorTest::Enable(Recti(10, 20, 30, 40));
		EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
		// 405 - 20 - 40 = 345.
		EXPECT_EQ(glScissorBox(), Recti(10, 405 - 20 - 40, 30, 40));

		// Binding an off-screen target re-applies both requests unflipped, without a new request.
		GLViewport::SetDrawingOffscreen(true);
		EXPECT_EQ(glViewportBox(), Recti(0, 5, 720, 400));
		EXPECT_EQ(glScissorBox(), Recti(10, 20, 30, 40));
		EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));

		// The target height matters only for the window.
		GLViewport::SetTargetHeight(500);
		EXPECT_EQ(glViewportBox(), Recti(0, 5, 720, 400));
		GLViewport::SetDrawingOffscreen(false);
		// The height set while off screen takes effect now: y becomes 500 - 5 - 400 = 95, and 500
		// - 20 - 40 = 440 for the scissor box.
		EXPECT_EQ(glViewportBox(), Recti(0, 500 - 5 - 400, 720, 400));
		EXPECT_EQ(glScissorBox(), Recti(10, 500 - 20 - 40, 30, 40));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(GLStateCacheTest, RepeatedRequestsMakeNoCall)
	{
		GLViewport::SetTargetHeight(64);
		// The counter calls the entry points once before it starts counting, so the counts below
		// belong to the requests alone.
		Counter counter(&resolveEntryPoints);
		GLViewport::SetRect(Recti(1, 2, 30, 40));
		GLViewport::SetRect(Recti(1, 2, 30, 40));
		EXPECT_EQ(ViewportCalls::calls, 1);
		GLScissorTest::Enable(Recti(3, 4, 5, 6));
		GLScissorTest::Enable(Recti(3, 4, 5, 6));
		EXPECT_EQ(ScissorCalls::calls, 1);
		// The second request finds the test already on and the box unchanged, so neither call is
		// repeated.
		EXPECT_EQ(EnableCalls::calls, 1);

		// A disabled state turns the test off once; the same state again makes no call.
		counter.reset();
		const GLScissorTest::State off{false, Recti(3, 4, 5, 6)};
		GLScissorTest::SetState(off);
		GLScissorTest::SetState(off);
		EXPECT_EQ(DisableCalls::calls, 1);
		EXPECT_EQ(ScissorCalls::calls, 0);
		EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
		EXPECT_FALSE(GLScissorTest::GetState().enabled);
		// The rectangle stays in the state while the test is off, which lets a saved state be
		// restored later.
		EXPECT_EQ(GLScissorTest::GetState().rect, Recti(3, 4, 5, 6));

		// A state enabled again with its old rectangle needs no new box.
		counter.reset();
		GLScissorTest::SetState(GLScissorTest::State{true, Recti(3, 4, 5, 6)});
		EXPECT_EQ(EnableCalls::calls, 1);
		EXPECT_EQ(ScissorCalls::calls, 0);
	}

	TEST_F(GLStateCacheTest, ADisabledStateKeepsTheBoxGLHolds)
	{
		GLViewport::SetTargetHeight(64);
		GLScissorTest::Enable(Recti(0, 0, 8, 8));
		// Disabling with another rectangle applies nothing: enabling it later must set the box.
		GLScissorTest::SetState(GLScissorTest::State{false, Recti(16, 16, 4, 4)});
		// The box is still the one from the first request: 64 - 0 - 8 = 56.
		EXPECT_EQ(glScissorBox(), Recti(0, 56, 8, 8));
		GLScissorTest::Enable(Recti(16, 16, 4, 4));
		EXPECT_EQ(glScissorBox(), Recti(16, 64 - 16 - 4, 4, 4));
		// The applied rectangle is the flipped one, (16, 44, 4, 4), unlike the requested one that
		// the state returns.
		EXPECT_EQ(GLScissorTest::GetAppliedRect(), glScissorBox());
	}

	TEST_F(GLStateCacheTest, ANegativeSizeIsReportedAndPassedOn)
	{
		// Off screen the rectangle goes to GL as requested, so the target height plays no part.
		GLViewport::SetDrawingOffscreen(true);
		for (const bool viewport : {true, false}) {
			SCOPED_TRACE(viewport ? "viewport" : "scissor");
			Testing::LogCapture log;
			// Its constructor also drains the GL error flag, so an error found below comes from
			// the request under test.
			Counter counter(&resolveEntryPoints);
			if (viewport) {
				GLViewport::SetRect(Recti(0, 0, -1, 4));
			} else {
				GLScissorTest::Enable(Recti(0, 0, 4, -1));
			}
			// The assertion is logged and execution goes on, so the bad size still reaches the
			// driver.
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(rect.W >= 0 && rect.H >= 0)"));
			EXPECT_EQ(viewport ? ViewportCalls::calls : ScissorCalls::calls, 1);
			// GL itself rejects a negative width or height, and reading the error clears it for
			// the next pass.
			EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE));
		}
	}

	TEST_F(GLStateCacheTest, BlendingAndDepthWritesChangeOnlyWhenTheyDiffer)
	{
		Counter counter(&resolveEntryPoints);
		GLBlending::Enable();
		GLBlending::Enable();
		EXPECT_TRUE(glIsEnabled(GL_BLEND));
		EXPECT_EQ(EnableCalls::calls, 1);
		// The source factors for colour and alpha differ, so a mix-up between the two would show
		// in the values read back.
		GLBlending::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
		GLBlending::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
		EXPECT_EQ(BlendFuncSeparateCalls::calls, 1);
		GLint value = 0;
		glGetIntegerv(GL_BLEND_SRC_ALPHA, &value);
		EXPECT_EQ(value, GL_ONE);
		glGetIntegerv(GL_BLEND_DST_RGB, &value);
		EXPECT_EQ(value, GL_ONE_MINUS_SRC_ALPHA);

		GLDepthTest::DisableDepthMask();
		GLDepthTest::DisableDepthMask();
		// Depth writes start enabled, so the first request makes a call and the second finds
		// nothing to change.
		EXPECT_EQ(DepthMaskCalls::calls, 1);
		GLboolean mask = GL_TRUE;
		glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
		EXPECT_EQ(mask, GL_FALSE);
		GLDepthTest::EnableDepthMask();
		GLBlending::Disable();
		// One call turned the mask off and one turned it on again.
		EXPECT_EQ(DepthMaskCalls::calls, 2);
		EXPECT_FALSE(glIsEnabled(GL_BLEND));
		EXPECT_TRUE(GLDepthTest::IsDepthMaskEnabled());
	}
}
