#include <Vorn/Graphics/RenderBatcher.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	TEST(RenderBatcherTest, UniformSpaceIsHandedOutPerBufferAndFreedEachFrame)
	{
		RenderBatcher batcher(100);
		EXPECT_EQ(batcher.AcquireUniformSpace(60), 0);
		EXPECT_EQ(batcher.AcquireUniformSpace(30), 60);
		EXPECT_EQ(batcher.AcquireUniformSpace(60), 100);
		EXPECT_EQ(batcher.AcquireUniformSpace(101), -1);
		batcher.Reset();
		ASSERT_EQ(batcher.GetBuffers().size(), 2u);
		EXPECT_EQ(batcher.GetBuffers()[1].freeSpace, 100u);
		EXPECT_EQ(batcher.AcquireUniformSpace(100), 0);
	}
}
