/*
 * Exercises the allocator that carves aligned ranges out of larger Vulkan memory blocks. The
 * device fixture records how many blocks and ranges exist once the device is up, and its tests
 * measure against those two numbers. A range comes from AllocateMemory and goes back either at
 * once through FreeMemory or through QueueMemoryRelease, which needs the frame cycle of BeginFrame
 * and PresentFrame to move on before the count drops. Failures are provoked by swapping the
 * allocation function or by asking for an impossible memory type.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/Vulkan/VulkanMemory.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanTexture.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using Haxel::TraceLevel;
using VulkanTesting::state;

namespace
{
	/** Requirements a buffer of `size` bytes aligned to `alignment` could have, on any memory type. */
	VkMemoryRequirements requirements(VkDeviceSize size, VkDeviceSize alignment = 64)
	{
		// All memory type bits are set, so the property flags alone decide which type is picked.
		return VkMemoryRequirements{size, alignment, ~0u};
	}

	constexpr VkMemoryPropertyFlags HostCoherent = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;

	class VulkanMemoryTest : public VulkanTesting::DeviceTest
	{
	protected:
		void SetUp() override
		{
			VulkanTesting::DeviceTest::SetUp();
			// Read after the base SetUp because a device that has just started may already hold
			// memory of its own.
			blocksBefore = GetMemoryBlockCount();
			rangesBefore = GetLiveAllocationCount();
		}

		std::uint32_t blocksBefore = 0;
		std::uint32_t rangesBefore = 0;
	};

	// More textures than a device allows memory allocations: their images share a few blocks.
	TEST_F(VulkanMemoryTest, ALevelsWorthOfTexturesStaysFarBelowTheAllocationLimit)
	{
		std::vector<std::unique_ptr<VulkanTexture>> textures;
		// 4096 is the smallest maxMemoryAllocationCount Vulkan lets a device report, so 4500
		// separate allocations could fail.
		for (std::uint32_t i = 0; i < 4500; i++) {
			auto& texture = textures.emplace_back(std::make_unique<VulkanTexture>());
			ASSERT_TRUE(texture->AllocateStorage(PixelFormat::RGBA8, 16, 16, true));
			CreateTextureImage(*texture);
			ASSERT_NE(texture->GetImage(), VK_NULL_HANDLE);
		}
		EXPECT_EQ(GetLiveAllocationCount(), rangesBefore + 4500);
		EXPECT_LE(GetMemoryBlockCount(), blocksBefore + 4u);
		EXPECT_LE(GetTextureSamplerCount(), 12u) << "below maxSamplerAllocationCount as well";
		textures.clear();
		// Ranges queued for release stay live until a later frame begins, so the count is read
		// only after the frames have moved on.
		VulkanDevice::PresentFrame();
		VulkanDevice::PresentFrame();
		EXPECT_EQ(GetLiveAllocationCount(), rangesBefore) << "released when no frame could use them any more";
	}

	TEST_F(VulkanMemoryTest, RangesAreAlignedApartAndReturnedWhole)
	{
		std::vector<MemoryAllocation> ranges;
		for (const VkDeviceSize size : {100, 256, 7, 1000, 64}) {
			const MemoryAllocation range = AllocateMemory(requirements(size, 256), HostCoherent, true);
			ASSERT_TRUE(range);
			EXPECT_EQ(range.offset % 256, 0u);
			EXPECT_EQ(range.size, size);
			ASSERT_NE(range.mapped, nullptr);
			// The fill value is the index plus one, since the range is not in the list yet: the
			// first range holds 1s, the fifth 5s.
			std::fill(range.mapped, range.mapped + size, std::uint8_t(ranges.size() + 1));
			ranges.push_back(range);
		}
		// No two overlap: each still holds its own bytes.
		for (std::size_t i = 0; i < ranges.size(); i++) {
			EXPECT_EQ(ranges[i].mapped[0], i + 1);
			EXPECT_EQ(ranges[i].mapped[ranges[i].size - 1], i + 1);
		}
		EXPECT_EQ(ranges[0].memory, ranges[4].memory) << "one block";

		// Two neighbours given back make room for one range as large as both.
		const VkDeviceSize firstOffset = ranges[1].offset;
		FreeMemory(ranges[1].id);
		FreeMemory(ranges[2].id);
		// Releasing an id a second time must change nothing, or the live count at the end would be
		// off by one.
		FreeMemory(ranges[2].id);
		// The freed ranges hold 256 and 7 bytes, but the 7 occupy a 256-byte slot because of the
		// alignment. 512 bytes fit at the old offset only if that padding is merged too.
		const MemoryAllocation merged = AllocateMemory(requirements(512, 256), HostCoherent, true);
		EXPECT_EQ(merged.offset, firstOffset);
		FreeMemory(merged.id);
		for (const std::size_t i : {0, 3, 4}) {
			FreeMemory(ranges[i].id);
		}
		EXPECT_EQ(GetLiveAllocationCount(), rangesBefore);
	}

	TEST_F(VulkanMemoryTest, BuffersAndImagesNeverShareABlockAndLargeRequestsGetTheirOwn)
	{
		const MemoryAllocation buffer = AllocateMemory(requirements(1024), HostCoherent, true);
		// Only the last argument differs from the buffer's request, and it alone must lead to
		// another block. Vulkan's bufferImageGranularity would otherwise have to be kept between
		// neighbours of the two kinds.
		const MemoryAllocation image = AllocateMemory(requirements(1024), HostCoherent, false);
		ASSERT_TRUE(buffer);
		ASSERT_TRUE(image);
		EXPECT_NE(buffer.memory, image.memory);

		// Counted after the two small requests, so the extra block below can only come from the
		// large one.
		const std::uint32_t blocks = GetMemoryBlockCount();
		const MemoryAllocation large = AllocateMemory(requirements(MemoryBlockSize), HostCoherent, true);
		ASSERT_TRUE(large);
		EXPECT_EQ(large.offset, 0u);
		EXPECT_EQ(GetMemoryBlockCount(), blocks + 1);
		FreeMemory(large.id);
		EXPECT_EQ(GetMemoryBlockCount(), blocks) << "a block of its own goes with its range";
		FreeMemory(buffer.id);
		FreeMemory(image.id);
	}

	TEST_F(VulkanMemoryTest, AReleaseQueuedInAFrameWaitsForTheFrame)
	{
		BeginFrame();
		const MemoryAllocation range = AllocateMemory(requirements(64), HostCoherent, true);
		ASSERT_TRUE(range);
		QueueMemoryRelease(range);
		// An empty allocation may be queued as well and must not disturb the count.
		QueueMemoryRelease(MemoryAllocation{});
		EXPECT_EQ(GetLiveAllocationCount(), rangesBefore + 1);
		VulkanDevice::PresentFrame();
		EXPECT_EQ(GetLiveAllocationCount(), rangesBefore + 1) << "the frame may still be on the device";
		BeginFrame();
		EXPECT_EQ(GetLiveAllocationCount(), rangesBefore);
		VulkanDevice::PresentFrame();
	}

	TEST_F(VulkanMemoryTest, RefusalsAreReported)
	{
		SetAllocateMemoryFunction([](VkDevice, const VkMemoryAllocateInfo*, const VkAllocationCallbacks*, VkDeviceMemory*) {
			return VK_ERROR_OUT_OF_DEVICE_MEMORY;
		});
		// A request of a whole block cannot be served from a block that already exists, so it is
		// sure to reach the replaced function.
		const MemoryAllocation refused = AllocateMemory(requirements(MemoryBlockSize), HostCoherent, true);
		SetAllocateMemoryFunction(nullptr);
		EXPECT_FALSE(refused);
		EXPECT_TRUE(log->contains(TraceLevel::Error, "Cannot allocate a block of 33554432 bytes of Vulkan memory type"));
		EXPECT_TRUE(log->contains(TraceLevel::Error, "(VkResult -2)"));

		// With no memory type bit set every type is ruled out. The 0x6 in the message is host
		// visible (0x2) plus host coherent (0x4).
		const MemoryAllocation noType = AllocateMemory(VkMemoryRequirements{64, 16, 0}, HostCoherent, true);
		EXPECT_FALSE(noType);
		EXPECT_TRUE(log->contains(TraceLevel::Error, "No Vulkan memory type with properties 0x6 for 64 bytes"));
	}

	TEST(VulkanMemoryWithoutDeviceTest, NothingIsAllocated)
	{
		EXPECT_FALSE(AllocateMemory(requirements(64), HostCoherent, true));
		// An unknown id must be tolerated even when no device was ever created.
		FreeMemory(12345);
	}
}
