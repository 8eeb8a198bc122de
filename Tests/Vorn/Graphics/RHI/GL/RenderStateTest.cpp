/*
 * Checks the blending, depth and scissor state around the drawing of a render queue, both in GL
 * itself and in the backend's own record of it. Tests that count calls split a frame into prepare,
 * Draw and finish, so that a counter can surround Draw alone; the others use drawFrame. The record
 * must match GL throughout, because a state call is skipped when the record already holds the
 * wanted value.
 */
#include "Vorn/Graphics/RHI/GL/DrawTestSupport.h"

#include <gtest/gtest.h>

using namespace Vorn;
using namespace DrawTesting;

namespace
{
	using BlendFuncSeparateCalls = GLTesting::CountedEntryPoint<&epoxy_glBlendFuncSeparate>;
	using DrawArraysCalls = GLTesting::CountedEntryPoint<&epoxy_glDrawArrays>;

	constexpr float HalfRed[4] = {1.0f, 0.0f, 0.0f, 0.5f};

	class RenderStateTest : public DrawTest
	{
	protected:
		using Counter = GLTesting::EntryPointCounter<BlendFuncSeparateCalls, DrawArraysCalls>;

		// Calls each counted entry point once before counting starts. The recorded factors are
		// passed back, since others would make GL differ from the record, and zero vertices draw
		// nothing.
		static void resolve()
		{
			const RHI::GL::GLBlending::State& state = RHI::GL::GLBlending::GetState();
			glBlendFuncSeparate(state.sourceRgb, state.destinationRgb, state.sourceAlpha, state.destinationAlpha);
			glDrawArrays(GL_POINTS, 0, 0);
		}

		/** Sorts and commits `queue` and makes its data available to the draws. */
		static void prepare(RenderQueue& queue)
		{
			// Sorting and committing write the commands' data, so the flush has to follow, and
			// both must precede Draw.
			queue.SortAndCommit();
			RenderResources::GetBuffersManager()->FlushUnmap();
			RenderResources::UpdateCameraUniforms();
		}

		static void finish(RenderQueue& queue)
		{
			// Remapping waits until the draws are issued and opens the buffers for the next frame.
			// The queue is emptied before the pool is reset.
			RenderResources::GetBuffersManager()->Remap();
			queue.Clear();
			RenderResources::GetRenderCommandPool()->Reset();
		}
	};

	TEST_F(RenderStateTest, BlendFactorsAreSetOnlyWhenTheyChange)
	{
		const auto texture = solidTexture(rgba(255, 255, 255));
		RenderCommand alpha, additive;
		setupSprite(alpha, 10.0f, 10.0f, 4.0f, 4.0f, HalfRed, texture.get(), 0, 1);
		setupSprite(additive, 30.0f, 10.0f, 4.0f, 4.0f, HalfRed, texture.get(), 0, 2);
		alpha.GetMaterial().SetBlendingEnabled(true);
		additive.GetMaterial().SetBlendingEnabled(true);
		additive.GetMaterial().SetBlendingFactors(RHI::BlendFactor::SrcAlpha, RHI::BlendFactor::One);
		// Puts the factors of the alpha sprite into the record, so that the first count does not
		// depend on earlier drawing.
		RHI::GL::GLBlending::SetBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);

		RenderQueue queue;
		queue.AddCommand(&alpha);
		prepare(queue);
		{
			// Created after prepare, so only the calls made by Draw are counted.
			Counter counter(&resolve);
			queue.Draw();
			EXPECT_EQ(BlendFuncSeparateCalls::calls, 0) << "the alpha factors are the recorded ones";
			EXPECT_EQ(DrawArraysCalls::calls, 1);
		}
		finish(queue);

		clear();
		queue.AddCommand(&alpha);
		queue.AddCommand(&additive);
		prepare(queue);
		{
			// The alpha factors are still recorded from the first frame, so only the second sprite
			// causes a call.
			Counter counter(&resolve);
			queue.Draw();
			EXPECT_EQ(BlendFuncSeparateCalls::calls, 1) << "to the additive factors only";
		}
		finish(queue);
		GLint value = 0;
		glGetIntegerv(GL_BLEND_DST_RGB, &value);
		EXPECT_EQ(value, GL_ONE);
		// With a source factor of zero for alpha, the sprite's 0.5 adds nothing and the
		// framebuffer stays opaque.
		glGetIntegerv(GL_BLEND_SRC_ALPHA, &value);
		EXPECT_EQ(value, GL_ZERO);
		// Half red over opaque black, alpha-blended and added.
		EXPECT_EQ(pixelAt(10, 10), rgba(128, 0, 0, 255));
		// Both modes give 1.0 × 0.5 = 0.5, or 128, over black, so the pixels alone cannot tell
		// them apart; the factors read above do.
		EXPECT_EQ(pixelAt(30, 10), rgba(128, 0, 0, 255));
		EXPECT_TRUE(noGLError());
	}

	TEST_F(RenderStateTest, ADrawLeavesBlendingOffDepthWritesOnAndNoScissor)
	{
		const auto texture = solidTexture(rgba(255, 255, 255));
		RenderCommand transparent;
		setupSprite(transparent, 10.0f, 10.0f, 4.0f, 4.0f, HalfRed, texture.get());
		transparent.GetMaterial().SetBlendingEnabled(true);
		transparent.SetScissorRect(Recti(0, 0, 32, 32));
		// A scissor left on from outside the queue has to be gone after the draw too, not just the
		// command's own.
		RHI::GL::GLScissorTest::Enable(Recti(0, 0, 16, 16));

		RenderQueue queue;
		queue.AddCommand(&transparent);
		drawFrame(queue);
		EXPECT_FALSE(glIsEnabled(GL_BLEND));
		EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
		// Starts as false so that a query that writes nothing cannot pass.
		GLboolean mask = GL_FALSE;
		glGetBooleanv(GL_DEPTH_WRITEMASK, &mask);
		EXPECT_EQ(mask, GL_TRUE);
		EXPECT_FALSE(RHI::GL::GLBlending::GetState().enabled);
		EXPECT_TRUE(RHI::GL::GLDepthTest::IsDepthMaskEnabled());
		EXPECT_FALSE(RHI::GL::GLScissorTest::IsEnabled());

		// Also when nothing transparent is drawn.
		RHI::GL::GLScissorTest::Enable(Recti(0, 0, 16, 16));
		drawFrame(queue);
		EXPECT_FALSE(glIsEnabled(GL_SCISSOR_TEST));
	}

	TEST_F(RenderStateTest, ASplitQueueIsDrawnLayerRangeByLayerRange)
	{
		const auto texture = solidTexture(rgba(255, 255, 255));
		RenderCommand low, high, transparentHigh;
		// The layers are 5, 20 and 20, so the split at 10 leaves one sprite below and two above,
		// one of them transparent.
		setupSprite(low, 10.0f, 10.0f, 4.0f, 4.0f, HalfRed, texture.get(), 5, 1);
		setupSprite(high, 20.0f, 10.0f, 4.0f, 4.0f, HalfRed, texture.get(), 20, 2);
		setupSprite(transparentHigh, 30.0f, 10.0f, 4.0f, 4.0f, HalfRed, texture.get(), 20, 3);
		transparentHigh.GetMaterial().SetBlendingEnabled(true);

		RenderQueue queue;
		queue.AddCommand(&low);
		queue.AddCommand(&high);
		queue.AddCommand(&transparentHigh);
		prepare(queue);
		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{true, 0.0, 0.0};
		{
			Counter counter(&resolve);
			queue.Draw(0, 10);
			EXPECT_EQ(DrawArraysCalls::calls, 1);
			queue.Draw(10, RenderQueue::AllLayers);
			// The counter runs on across both calls: one draw from the first range plus two from
			// this one.
			EXPECT_EQ(DrawArraysCalls::calls, 3);
		}
		// Only the range from layer 0 counts, with both lists.
		EXPECT_EQ(RenderQueue::GetDrawCounters().commands, 3.0);
		// The first range issues one draw but counts the whole queue, and the second adds nothing;
		// counting both in full would give 6.
		EXPECT_EQ(RenderQueue::GetDrawCounters().draws, 3.0);
		// The counters are shared by all queues, so they are put back to their defaults for later
		// tests.
		RenderQueue::GetDrawCounters() = RenderQueue::DrawCounters{};
		finish(queue);
		EXPECT_TRUE(queue.IsEmpty());
	}
}
