#include <Vorn/Graphics/RenderCommandPool.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	TEST(RenderCommandPoolTest, UsedCommandsAreReusedAfterAReset)
	{
		RenderCommandPool pool(2);
		RenderCommand* a = pool.RetrieveOrAdd();
		RenderCommand* b = pool.RetrieveOrAdd();
		RenderCommand* c = pool.RetrieveOrAdd();
		EXPECT_EQ(pool.GetUsedCount(), 3u);
		EXPECT_EQ(pool.GetFreeCount(), 0u);
		pool.Reset();
		EXPECT_EQ(pool.GetUsedCount(), 0u);
		EXPECT_EQ(pool.GetFreeCount(), 3u);
		for (int i = 0; i < 3; i++) {
			RenderCommand* again = pool.RetrieveOrAdd();
			EXPECT_TRUE(again == a || again == b || again == c);
		}
	}
}
