/*
 * Checks how a buffer object keeps its content on the host, which bytes it marks as changed, and
 * when they reach a device buffer. The first three tests need no device: they write through
 * BufferData, BufferSubData or a mapping and read the dirty range back. The device tests call
 * CreateMappedBuffer, which finds or makes the device buffer, copies the dirty bytes into it and
 * clears the mark. Device bytes therefore lag behind host bytes until that call, and a replaced
 * device buffer lives on until a later frame begins.
 */
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RHI/BufferFlags.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanBufferObject.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanMemory.h>
#include <Vorn/ServiceLocator.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	// The content lives on the host, where mappings point, so a frame's writing works the same in both builds.
	TEST(VulkanBufferObjectTest, KeepsItsBytesWhereItsMappingsPoint)
	{
		VulkanBufferObject buffer(RHI::BufferTarget::Array);
		VulkanBufferObject other(RHI::BufferTarget::Uniform);
		// Ids are handed out in sequence, one per object, whatever the target.
		EXPECT_EQ(other.GetObjectId(), buffer.GetObjectId() + 1);
		// Nothing has given the buffer storage yet, so there is nothing to map.
		EXPECT_EQ(buffer.MapBufferRange(0, 4, RHI::MapFlags::Write), nullptr);

		buffer.BufferData(16, "0123456789abcdef", RHI::BufferUsage::StreamDraw);
		EXPECT_EQ(buffer.GetSize(), 16);
		buffer.BufferSubData(4, 2, "xy");
		// The storage now reads 0123xy6789abcdef, and the pointer is already moved to offset 2, so
		// the eight bytes seen are 23xy6789.
		auto* bytes = static_cast<char*>(buffer.MapBufferRange(2, 8, RHI::MapFlags::Write));
		ASSERT_NE(bytes, nullptr);
		EXPECT_TRUE(buffer.IsMapped());
		EXPECT_EQ(std::memcmp(bytes, "23xy6789", 8), 0);
		// One mapping at a time, and only within the storage.
		EXPECT_EQ(buffer.MapBufferRange(0, 4, RHI::MapFlags::Write), nullptr);
		EXPECT_TRUE(buffer.Unmap());
		// The earlier mapping is gone, so the range alone causes this refusal: 12 + 8 = 20 is past
		// the 16 bytes.
		EXPECT_EQ(buffer.MapBufferRange(12, 8, RHI::MapFlags::Write), nullptr);
		buffer.BufferSubData(14, 4, "zzzz");
		buffer.BufferStorage(8, nullptr, RHI::MapFlags::Persistent);
		// The new storage of 8 bytes replaces the old 16 and, given no data, reads as zeros
		// instead of the earlier text.
		bytes = static_cast<char*>(buffer.MapBufferRange(0, 8, RHI::MapFlags::Write));
		ASSERT_NE(bytes, nullptr);
		EXPECT_EQ(std::memcmp(bytes, "\0\0\0\0\0\0\0\0", 8), 0);
	}

	TEST(VulkanBufferObjectTest, TheBytesToCopyAreWhatChanged)
	{
		struct Range
		{
			std::int64_t begin;
			std::int64_t end;
		};
		// A clean buffer comes out as 0 to 0, so a mark that was not set fails the comparison of
		// the end.
		auto dirty = [](const VulkanBufferObject& buffer) {
			return buffer.IsDirty() ? Range{buffer.GetDirtyBegin(), buffer.GetDirtyEnd()} : Range{0, 0};
		};
		VulkanBufferObject buffer(RHI::BufferTarget::Array);
		buffer.BufferData(100, nullptr, RHI::BufferUsage::StreamDraw);
		EXPECT_FALSE(buffer.IsDirty()) << "new storage without data holds nothing that must reach the device";
		buffer.BufferSubData(40, 10, "0123456789");
		// One range covers both writes: 40 to 50 and 20 to 24 merge into 20 to 50, with the
		// untouched gap from 24 to 40 included. The end is exclusive.
		buffer.BufferSubData(20, 4, "abcd");
		EXPECT_EQ(dirty(buffer).begin, 20);
		EXPECT_EQ(dirty(buffer).end, 50);

		// An explicitly flushed mapping marks what is flushed, counted from the mapping's start.
		buffer.BufferData(100, nullptr, RHI::BufferUsage::StreamDraw);
		ASSERT_NE(buffer.MapBufferRange(10, 80, RHI::MapFlags::Write | RHI::MapFlags::FlushExplicit), nullptr);
		EXPECT_FALSE(buffer.IsDirty());
		// The mapping starts at byte 10, so flushing 0 to 30 of it marks 10 to 40 of the buffer.
		buffer.FlushMappedBufferRange(0, 30);
		EXPECT_EQ(dirty(buffer).begin, 10);
		EXPECT_EQ(dirty(buffer).end, 40);
		// This marks up to 10 + 60 + 20 = 90, the mapping's end. The next flush would reach 10 +
		// 65 + 20 = 95, and must not move the end any further.
		buffer.FlushMappedBufferRange(60, 20);
		buffer.FlushMappedBufferRange(65, 20);
		EXPECT_EQ(dirty(buffer).end, 90) << "nothing beyond the mapping";
		EXPECT_TRUE(buffer.Unmap());

		// Any other written mapping counts as written whole.
		buffer.BufferData(100, nullptr, RHI::BufferUsage::StreamDraw);
		// The mark is there while the buffer is still mapped, and does not wait for Unmap: 60 + 8
		// = 68.
		ASSERT_NE(buffer.MapBufferRange(60, 8, RHI::MapFlags::Write), nullptr);
		EXPECT_EQ(dirty(buffer).begin, 60);
		EXPECT_EQ(dirty(buffer).end, 68);
		EXPECT_TRUE(buffer.Unmap());

		buffer.BufferData(64, "x", RHI::BufferUsage::StreamDraw);
		EXPECT_EQ(dirty(buffer).begin, 0);
		EXPECT_EQ(dirty(buffer).end, 64) << "data given with the storage is all new";
	}

	// The streaming buffers feed the device with only what the frame wrote, mapped or copied.
	TEST(VulkanBufferObjectTest, AFrameOfTheStreamingBuffersMarksTheBytesItUsed)
	{
		auto device = std::make_unique<RenderTesting::ChosenDevice>();
		device->version(3, 3).with(RHI::RhiCapabilitiesBase::IntValues::UsedUniformBlockSize, 1024).with(
			RHI::RhiCapabilitiesBase::IntValues::UniformBufferOffsetAlignment, 256);
		// The capabilities are registered before the first manager is made and taken out after the
		// last one is gone, as each manager lives for one pass of the loop.
		ServiceLocator::Get().RegisterRhiCapabilities(std::move(device));
		for (const bool mapping : {false, true}) {
			SCOPED_TRACE(mapping ? "mapped" : "copied");
			RenderBuffersManager buffers(mapping, false, 4096, 1024);
			const RenderBuffersManager::Parameters range = buffers.AcquireMemory(RenderBuffersManager::BufferTypes::Array, 300, 4);
			ASSERT_NE(range.object, nullptr);
			// The buffer keeps its bytes on the host: copied or mapped, the frame writes them in place.
			EXPECT_EQ(range.mapBase, range.object->GetBytes());
			std::memset(range.mapBase + range.offset, 7, 300);
			// The write above went through a plain pointer, which the buffer cannot notice. After
			// the flush the mark covers the 300 acquired bytes, not the whole storage.
			buffers.FlushUnmap();
			VulkanBufferObject& object = *range.object;
			EXPECT_TRUE(object.IsDirty());
			EXPECT_EQ(object.GetDirtyBegin(), 0);
			EXPECT_EQ(object.GetDirtyEnd(), 300);
			EXPECT_EQ(object.GetBytes()[299], 7);
			buffers.Remap();
			// A second, smaller request after Remap shows that the host address stays the same
			// from frame to frame.
			const RenderBuffersManager::Parameters next = buffers.AcquireMemory(RenderBuffersManager::BufferTypes::Array, 4, 4);
			EXPECT_EQ(next.mapBase, object.GetBytes()) << "the next frame too";
			buffers.FlushUnmap();
			buffers.Remap();
		}
		ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
	}

	using VulkanBufferObjectDeviceTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanBufferObjectDeviceTest, UniformAndEmptyBuffersGetNoDeviceBuffer)
	{
		VulkanBufferObject uniform(RHI::BufferTarget::Uniform);
		// The uniform buffer has 256 bytes, so its target is what denies it a device buffer. The
		// element buffer below has a target that could get one, but no content.
		uniform.BufferData(256, nullptr, RHI::BufferUsage::StreamDraw);
		EXPECT_EQ(CreateMappedBuffer(uniform), VK_NULL_HANDLE) << "uniform bytes reach the device through the uniform ring";
		VulkanBufferObject empty(RHI::BufferTarget::ElementArray);
		EXPECT_EQ(CreateMappedBuffer(empty), VK_NULL_HANDLE);
	}

	TEST_F(VulkanBufferObjectDeviceTest, OnlyTheChangedBytesAreCopiedAndAGrownBufferGetsANewOneAfterTheFrame)
	{
		VulkanBufferObject buffer(RHI::BufferTarget::Array);
		std::vector<std::uint8_t> bytes(100, 1);
		buffer.BufferData(100, bytes.data(), RHI::BufferUsage::StaticDraw);
		const VkBuffer first = CreateMappedBuffer(buffer);
		ASSERT_NE(first, VK_NULL_HANDLE);
		EXPECT_EQ(buffer.GetCapacity(), 100u);
		// The first call made the device buffer and copied all 100 bytes, which leaves nothing
		// marked.
		EXPECT_FALSE(buffer.IsDirty());
		ASSERT_NE(buffer.GetDeviceBytes(), nullptr);
		EXPECT_EQ(buffer.GetDeviceBytes()[99], 1);

		// Bytes changed behind the buffer's back stay where they were on the device; the marked ones go.
		buffer.GetBytes()[10] = 9;
		buffer.BufferSubData(50, 2, "\x05\x05");
		// Only 50 to 52 is marked, so byte 10 keeps its old value 1 on the device. The 100 bytes
		// still fit, so the handle stays the same.
		EXPECT_EQ(CreateMappedBuffer(buffer), first);
		EXPECT_EQ(buffer.GetDeviceBytes()[10], 1);
		EXPECT_EQ(buffer.GetDeviceBytes()[50], 5);
		// Takes an offset and a length: this one byte is what the next call copies.
		buffer.MarkDirty(10, 1);
		EXPECT_EQ(CreateMappedBuffer(buffer), first);
		EXPECT_EQ(buffer.GetDeviceBytes()[10], 9);

		// Grown from 100 to 200 bytes: a new device buffer, the old one kept until no frame can use it.
		BeginFrame();
		// Counted after BeginFrame, because the start of a frame also runs destructions that are
		// due and would shift the baseline.
		const std::size_t queued = state().deferredDestructions.size();
		bytes.assign(200, 2);
		buffer.BufferData(200, bytes.data(), RHI::BufferUsage::StaticDraw);
		const VkBuffer second = CreateMappedBuffer(buffer);
		ASSERT_NE(second, VK_NULL_HANDLE);
		EXPECT_NE(second, first);
		EXPECT_EQ(buffer.GetCapacity(), 200u);
		EXPECT_EQ(buffer.GetDeviceBytes()[199], 2);
		EXPECT_EQ(state().deferredDestructions.size(), queued + 2) << "the buffer and its memory";
		VulkanDevice::PresentFrame();
		BeginFrame();
		EXPECT_EQ(state().deferredDestructions.size(), queued);
		VulkanDevice::PresentFrame();
	}

	// A persistent mapping is written whenever its holder likes: each copy takes all of it.
	TEST_F(VulkanBufferObjectDeviceTest, APersistentMappingIsCopiedWholeEveryTime)
	{
		VulkanBufferObject buffer(RHI::BufferTarget::Array);
		buffer.BufferStorage(64, nullptr, RHI::MapFlags::Write | RHI::MapFlags::Persistent | RHI::MapFlags::Coherent);
		auto* mapped = static_cast<std::uint8_t*>(buffer.MapBufferRange(0, 64, RHI::MapFlags::Write | RHI::MapFlags::Persistent | RHI::MapFlags::Coherent));
		ASSERT_NE(mapped, nullptr);
		ASSERT_NE(CreateMappedBuffer(buffer), VK_NULL_HANDLE);
		mapped[33] = 4;
		// No call told the buffer of this write. It reports itself dirty because of the persistent
		// mapping, even straight after a copy.
		EXPECT_TRUE(buffer.IsDirty());
		ASSERT_NE(CreateMappedBuffer(buffer), VK_NULL_HANDLE);
		EXPECT_EQ(buffer.GetDeviceBytes()[33], 4);
	}
}
