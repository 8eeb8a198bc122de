#include <Vorn/Graphics/RenderBuffersManager.h>

#include <gtest/gtest.h>

using namespace Vorn;
using BufferType = RenderBuffersManager::BufferType;

namespace
{
	TEST(RenderBuffersManagerTest, PersistentBuffersRotateThroughThreeSections)
	{
		RenderBuffersManager buffers(false, true, 64, 32);
		auto first = buffers.AcquireMemory(BufferType::Array, 10);
		ASSERT_NE(first.data, nullptr);
		EXPECT_EQ(first.offset, 0u);
		EXPECT_EQ(buffers.AcquireMemory(BufferType::Array, 4).offset, 12u);
		EXPECT_EQ(buffers.GetUsedSize(BufferType::Array), 16u);
		// A frame gets no more than its section.
		EXPECT_EQ(buffers.AcquireMemory(BufferType::Array, 60).data, nullptr);

		for (std::uint32_t frame = 1; frame <= 4; frame++) {
			buffers.FlushUnmap();
			EXPECT_EQ(buffers.GetUsedSize(BufferType::Array), 0u);
			buffers.Remap();
			buffers.WaitForCurrentSection();
			EXPECT_EQ(buffers.GetCurrentSection(), frame % 3);
			EXPECT_EQ(buffers.AcquireMemory(BufferType::ElementArray, 8).offset, (frame % 3) * 32);
			EXPECT_EQ(buffers.AcquireMemory(BufferType::Array, 64).offset, (frame % 3) * 64);
		}

		// Without persistent mapping every frame writes from the start.
		RenderBuffersManager plain(true, false, 64, 32);
		plain.AcquireMemory(BufferType::Array, 8);
		plain.FlushUnmap();
		EXPECT_EQ(plain.AcquireMemory(BufferType::Array, 8).data, nullptr);
		plain.Remap();
		EXPECT_EQ(plain.GetCurrentSection(), 0u);
		EXPECT_EQ(plain.AcquireMemory(BufferType::Array, 8).offset, 0u);
	}
}
