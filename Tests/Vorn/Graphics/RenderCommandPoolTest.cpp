#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/RenderCommandPool.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	// Programs are device objects: the test has a window.
	class RenderCommandPoolTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(RenderCommandPoolTest, FreeCommandsAreFoundAgainByTheirProgram)
	{
		RHI::ShaderProgram sprites, meshes;
		RenderCommandPool pool(2);
		EXPECT_GE(pool.GetCapacity(), 2u);
		EXPECT_EQ(pool.GetFreeCount(), 0u);

		bool isNew = false;
		RenderCommand* a = pool.AcquireCommandFromPool(&sprites, isNew);
		EXPECT_TRUE(isNew);
		EXPECT_EQ(a->GetMaterial().GetShaderProgram(), &sprites);
		RenderCommand* b = pool.AcquireCommandFromPool(&meshes, isNew);
		RenderCommand* c = pool.AcquireCommandFromPool(&sprites, isNew);
		EXPECT_TRUE(isNew) << "the other sprite command is in use";
		EXPECT_NE(a, c);
		EXPECT_EQ(pool.GetUsedCount(), 3u);

		pool.Reset();
		EXPECT_EQ(pool.GetUsedCount(), 0u);
		EXPECT_EQ(pool.GetFreeCount(), 3u);

		// Each keeps its program: the next frame finds them ready, in the free list's order (the
		// slot of a taken command is filled with the last free one).
		EXPECT_EQ(pool.AcquireCommandFromPool(&meshes, isNew), b);
		EXPECT_FALSE(isNew);
		EXPECT_EQ(pool.AcquireCommandFromPool(&sprites, isNew), a);
		EXPECT_FALSE(isNew);
		EXPECT_EQ(pool.AcquireCommandFromPool(&sprites, isNew), c);
		EXPECT_FALSE(isNew);
		EXPECT_EQ(c->GetMaterial().GetShaderVersion(), 1u) << "its material was not given the program again";
		RenderCommand* d = pool.AcquireCommandFromPool(&sprites, isNew);
		EXPECT_TRUE(isNew);
		EXPECT_NE(d, a);
		EXPECT_EQ(pool.GetFreeCount(), 0u);
		EXPECT_EQ(pool.GetUsedCount(), 4u);
	}
}
