#include <Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h>
#include <Vorn/Graphics/RHI/BufferFlags.h>

#include <gtest/gtest.h>

#include <cstring>

using Vorn::RHI::Vulkan::VulkanBufferObject;

namespace
{
	// Device buffers are not built yet: a buffer keeps its bytes on the host, where mappings point.
	TEST(VulkanBufferObjectTest, KeepsItsBytesWhereItsMappingsPoint)
	{
		VulkanBufferObject buffer(Vorn::RHI::BufferTarget::Array);
		VulkanBufferObject other(Vorn::RHI::BufferTarget::Uniform);
		EXPECT_EQ(other.GetObjectId(), buffer.GetObjectId() + 1);
		EXPECT_EQ(buffer.MapBufferRange(0, 4, Vorn::RHI::MapFlags::Write), nullptr);

		buffer.BufferData(16, "0123456789abcdef", Vorn::RHI::BufferUsage::StreamDraw);
		EXPECT_EQ(buffer.GetSize(), 16);
		buffer.BufferSubData(4, 2, "xy");
		auto* bytes = static_cast<char*>(buffer.MapBufferRange(2, 8, Vorn::RHI::MapFlags::Write));
		ASSERT_NE(bytes, nullptr);
		EXPECT_TRUE(buffer.IsMapped());
		EXPECT_EQ(std::memcmp(bytes, "23xy6789", 8), 0);
		// One mapping at a time, and only within the storage.
		EXPECT_EQ(buffer.MapBufferRange(0, 4, Vorn::RHI::MapFlags::Write), nullptr);
		EXPECT_TRUE(buffer.Unmap());
		EXPECT_EQ(buffer.MapBufferRange(12, 8, Vorn::RHI::MapFlags::Write), nullptr);
		buffer.BufferSubData(14, 4, "zzzz");
		buffer.BufferStorage(8, nullptr, Vorn::RHI::MapFlags::Persistent);
		bytes = static_cast<char*>(buffer.MapBufferRange(0, 8, Vorn::RHI::MapFlags::Write));
		ASSERT_NE(bytes, nullptr);
		EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0\0\0\0", 8), 0);
	}
}
