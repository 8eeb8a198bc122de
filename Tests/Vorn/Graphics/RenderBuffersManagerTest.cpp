/*
 * Checks the manager that hands out ranges of streaming buffers for vertices, indices and
 * uniforms. A device with chosen capabilities is registered before each manager is constructed,
 * because alignment, uniform size and persistent mapping are settled from it. Within a frame the
 * tests acquire ranges, then end it with FlushUnmap() and Remap() and wait for the next section
 * before acquiring again. They follow offsets, buffer counts and refusals through these frames,
 * with buffers of 64 and 32 bytes that are quickly filled.
 */
#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/RenderBuffersManager.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vorn;
using BufferTypes = RenderBuffersManager::BufferTypes;
using IntValues = RHI::RhiCapabilitiesBase::IntValues;
using Extension = RHI::RhiCapabilitiesBase::Extension;
using Haxel::TraceLevel;

namespace
{
	/** A device that can map persistently, with 256-byte uniform alignment and 1024 bytes of uniforms per buffer. */
	void persistentDevice(RenderTesting::ChosenDevice& device)
	{
		device.version(4, 5).with(IntValues::UniformBufferOffsetAlignment, 256).with(IntValues::UsedUniformBlockSize, 1024);
	}

	class RenderBuffersManagerTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(RenderBuffersManagerTest, RangesFollowOneAnotherAligned)
	{
		registerDevice(persistentDevice);
		// The offsets must not depend on how the bytes reach the buffer, so all four combinations
		// are held to the same numbers.
		for (const bool persistent : {false, true}) {
			for (const bool mapping : {false, true}) {
				SCOPED_TRACE(testing::Message() << "persistent " << persistent << ", mapping " << mapping);
				RenderBuffersManager buffers(mapping, persistent, 64, 32);
				EXPECT_EQ(buffers.UsesPersistentMapping(), persistent);
				const RenderBuffersManager::Parameters first = buffers.AcquireMemory(BufferTypes::Array, 10, 4);
				ASSERT_NE(first.object, nullptr);
				ASSERT_NE(first.mapBase, nullptr);
				EXPECT_EQ(first.offset, 0u);
				EXPECT_EQ(first.size, 10u);
				// The first range ends at byte 10, which rounds up to 12 for an alignment of 4.
				// The 8 bytes taken here end at 20, where the next range starts.
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 8, 4).offset, 12u);
				// Not a multiple of the type's 4: the type's alignment is used; 8 is.
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 1, 6).offset, 20u);
				// The previous range ends at 21, and 8 is a multiple of 4, so it is honoured and
				// gives 24. This one ends at 25, which the type's own 4 rounds up to 28.
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 1, 8).offset, 24u);
				// 0 means the type's own alignment.
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 1, 0).offset, 28u);
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::ElementArray, 3, 2).offset, 0u);
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::ElementArray, 2, 2).offset, 4u);
				// Uniform ranges are aligned for binding, whatever was asked.
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Uniform, 112, 0).offset, 0u);
				// The first range ends at 112, but the device allows uniform offsets only at
				// multiples of 256, so the requested alignment of 1 gives way.
				EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Uniform, 48, 1).offset, 256u);
				buffers.FlushUnmap();
				buffers.Remap();
				buffers.WaitForCurrentSection();
			}
		}
	}

	TEST_F(RenderBuffersManagerTest, TheSpecificationsComeFromTheConfigurationAndTheDevice)
	{
		registerDevice(persistentDevice);
		RenderBuffersManager buffers(true, false, 524288, 131072);
		const auto& array = buffers.GetSpecifications(BufferTypes::Array);
		EXPECT_EQ(array.target, RHI::BufferTarget::Array);
		EXPECT_EQ(array.maxSize, 524288u);
		EXPECT_EQ(array.alignment, 4u);
		EXPECT_EQ(array.usage, RHI::BufferUsage::StreamDraw);
		EXPECT_EQ(array.mapFlags, 26u);
		EXPECT_FALSE(array.persistent);
		EXPECT_EQ(buffers.GetSpecifications(BufferTypes::ElementArray).maxSize, 131072u);
		EXPECT_EQ(buffers.GetSpecifications(BufferTypes::ElementArray).alignment, 2u);
		EXPECT_EQ(buffers.GetSpecifications(BufferTypes::Uniform).target, RHI::BufferTarget::Uniform);
		// The uniform limits come from the device and not from the constructor, whose two sizes
		// are for the array and element array buffers.
		EXPECT_EQ(buffers.GetSpecifications(BufferTypes::Uniform).maxSize, 1024u);
		EXPECT_EQ(buffers.GetSpecifications(BufferTypes::Uniform).alignment, 256u);

		// Without mapping nothing is mapped; a device reporting no alignment aligns to single bytes.
		registerDevice([](RenderTesting::ChosenDevice& device) { device.version(3, 3).with(IntValues::UsedUniformBlockSize, 1024); });
		Testing::LogCapture log;
		// Persistent mapping is asked for, but a 3.3 device without the buffer storage extension
		// cannot provide it. The manager falls back silently and reports false.
		RenderBuffersManager copies(false, true, 64, 32);
		EXPECT_FALSE(copies.UsesPersistentMapping());
		EXPECT_FALSE(log.contains("Persistently mapped"));
		EXPECT_EQ(copies.GetSpecifications(BufferTypes::Array).mapFlags, 0u);
		EXPECT_EQ(copies.GetSpecifications(BufferTypes::Uniform).alignment, 1u);
		EXPECT_EQ(copies.AcquireMemory(BufferTypes::Uniform, 3, 0).offset, 0u);
		EXPECT_EQ(copies.AcquireMemory(BufferTypes::Uniform, 3, 0).offset, 3u);

		// Buffer storage alone (a 3.3 device with the extension) is enough for persistent mapping.
		registerDevice([](RenderTesting::ChosenDevice& device) { device.version(3, 3).with(Extension::ArbBufferStorage); });
		RenderBuffersManager withExtension(false, true, 64, 32);
		EXPECT_TRUE(withExtension.UsesPersistentMapping());
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Persistently mapped buffer storage is enabled for streaming buffers"));
	}

	TEST_F(RenderBuffersManagerTest, PersistentFramesWriteTheThreeSectionsInTurn)
	{
		registerDevice(persistentDevice);
		RenderBuffersManager buffers(false, true, 64, 32);
		ASSERT_TRUE(buffers.UsesPersistentMapping());
		// One array buffer holds three sections of 64 bytes. Frames 0, 1 and 2 start at 0, 64 and
		// 128, and frame 3 returns to 0, so a section is written again only after the two others
		// had their turn.
		const std::uint32_t expected[] = {0, 64, 128, 0, 64};
		for (std::uint32_t frame = 0; frame < 5; frame++) {
			buffers.WaitForCurrentSection();
			EXPECT_EQ(buffers.GetCurrentSection(), frame % 3);
			const RenderBuffersManager::Parameters range = buffers.AcquireMemory(BufferTypes::Array, 16, 4);
			EXPECT_EQ(range.offset, expected[frame]);
			// Sections of the element array are 32 bytes, half of the array's 64, so their starts
			// are half as well: 0, 32 and 64.
			EXPECT_EQ(buffers.AcquireMemory(BufferTypes::ElementArray, 8, 2).offset, expected[frame] / 2);
			// The whole section is the frame's: one more range fills it exactly.
			EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 48, 4).offset, expected[frame] + 16);
			// These two calls end the frame and move on to the next section. The wait at the top
			// of the loop has to follow them, before that section is written again.
			buffers.FlushUnmap();
			buffers.Remap();
		}
		// Every frame filled its 64 bytes completely, and a full section alone must not lead to a
		// second buffer.
		EXPECT_EQ(buffers.GetBufferCount(BufferTypes::Array), 1u);
	}

	TEST_F(RenderBuffersManagerTest, AFrameThatNeedsMoreGetsAnotherBufferThatStays)
	{
		registerDevice(persistentDevice);
		for (const bool persistent : {false, true}) {
			RenderBuffersManager buffers(false, persistent, 64, 32);
			const RenderBuffersManager::Parameters first = buffers.AcquireMemory(BufferTypes::Array, 40, 4);
			// 40 + 40 = 80 does not fit into 64, so a second buffer is made, and its range starts
			// at the same offset as the first one's. The 24 bytes left in the first buffer are not
			// lost: the later request for 20 takes them.
			const RenderBuffersManager::Parameters second = buffers.AcquireMemory(BufferTypes::Array, 40, 4);
			ASSERT_NE(second.object, nullptr);
			EXPECT_NE(second.object, first.object);
			EXPECT_EQ(second.offset, first.offset);
			EXPECT_EQ(buffers.GetBufferCount(BufferTypes::Array), 2u);
			// Later ranges go to the first buffer with room, in creation order.
			EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 20, 4).object, first.object);
			buffers.FlushUnmap();
			buffers.Remap();
			buffers.WaitForCurrentSection();
			EXPECT_EQ(buffers.GetBufferCount(BufferTypes::Array), 2u);
			// Both buffers are empty again after the frame's end, so two full-size requests fill
			// them one after the other without a third being made.
			EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 64, 4).object, first.object);
			EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 64, 4).object, second.object);
			EXPECT_EQ(buffers.GetBufferCount(BufferTypes::ElementArray), 1u);
		}
	}

	TEST_F(RenderBuffersManagerTest, ARequestLargerThanABufferIsRefused)
	{
		registerDevice(persistentDevice);
		RenderBuffersManager buffers(false, true, 64, 32);
		Testing::LogCapture log;
		// A refusal returns empty parameters, so callers have to check object before writing.
		// Neither does it add a buffer or use up space: a request for the full 32 bytes still
		// succeeds below.
		const RenderBuffersManager::Parameters range = buffers.AcquireMemory(BufferTypes::ElementArray, 33, 2);
		EXPECT_EQ(range.object, nullptr);
		EXPECT_EQ(range.mapBase, nullptr);
		EXPECT_EQ(range.size, 0u);
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Trying to acquire 33 bytes when the maximum for buffer type \"Element Array\" is 32"));
		EXPECT_EQ(buffers.GetBufferCount(BufferTypes::ElementArray), 1u);
		// The largest request (one whole buffer) and the largest count never wrap the arithmetic.
		EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Uniform, 0xFFFFFFFFu, 256).object, nullptr);
		EXPECT_NE(buffers.AcquireMemory(BufferTypes::ElementArray, 32, 2).object, nullptr);
		// The alignment is a multiple of the type's 4, so it is used as given. The buffer is still
		// empty, and offset 0 suits any alignment.
		EXPECT_EQ(buffers.AcquireMemory(BufferTypes::Array, 64, 0xFFFFFFFCu).offset, 0u);
	}

	TEST_F(RenderBuffersManagerTest, WrittenBytesStayWhereTheyWereWritten)
	{
		registerDevice(persistentDevice);
		RenderBuffersManager buffers(false, false, 64, 32);
		const RenderBuffersManager::Parameters a = buffers.AcquireMemory(BufferTypes::Array, 4, 4);
		const RenderBuffersManager::Parameters b = buffers.AcquireMemory(BufferTypes::Array, 4, 4);
		// mapBase is the start of the buffer, not of the range, so a writer has to add the offset
		// itself. With ranges at 0 and 4 the two writes lie side by side and can be compared as
		// eight bytes from a single base.
		std::memcpy(a.mapBase + a.offset, "abcd", 4);
		std::memcpy(b.mapBase + b.offset, "efgh", 4);
		EXPECT_EQ(std::memcmp(a.mapBase, "abcdefgh", 8), 0);
	}
}
