#include <Vorn/Graphics/RenderCommand.h>
#include <Vorn/Graphics/RenderQueue.h>

#include <gtest/gtest.h>

using namespace Vorn;

namespace
{
	TEST(RenderQueueTest, QueueSortsOpaqueDescendingAndTransparentAscending)
	{
		RenderCommand commands[4];
		const std::uint64_t keys[4] = {5, 9, 3, 7};
		RenderQueue queue;
		for (int i = 0; i < 4; i++) {
			commands[i].sortKey = keys[i];
			commands[i].isTransparent = (i >= 2);
			queue.AddCommand(&commands[i]);
		}
		queue.SortAndCommit(true);
		EXPECT_EQ(queue.GetOpaqueCommands()[0]->sortKey, 9u);
		EXPECT_EQ(queue.GetOpaqueCommands()[1]->sortKey, 5u);
		EXPECT_EQ(queue.GetTransparentCommands()[0]->sortKey, 3u);
		EXPECT_EQ(queue.GetTransparentCommands()[1]->sortKey, 7u);
		queue.Clear();
		EXPECT_TRUE(queue.IsEmpty());
	}
}
