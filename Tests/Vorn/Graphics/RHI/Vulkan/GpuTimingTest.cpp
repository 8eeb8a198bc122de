// GPU timing of the Vulkan build (GpuTiming.Vulkan.cpp): two timestamps around the draw, read one
// frame later into the frame statistics' "GPU" section.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/FrameStatistics.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanFrame.h>

#include <gtest/gtest.h>

#include <cstring>

using namespace Vorn;
using namespace Vorn::RHI::Vulkan;
using VulkanTesting::state;

namespace
{
	// Runs each test with a device and with the frame statistics on. The statistics are static, so
	// TearDown switches them off again, before the device goes, to keep them from reaching later
	// tests.
	class VulkanGpuTimingTest : public VulkanTesting::DeviceTest
	{
	protected:
		void SetUp() override
		{
			VulkanTesting::DeviceTest::SetUp();
			FrameStatistics::SetEnabled(true);
		}

		void TearDown() override
		{
			FrameStatistics::SetEnabled(false);
			VulkanTesting::DeviceTest::TearDown();
		}

		/** One frame as the run loop draws it while the statistics are on. */
		static void drawFrame()
		{
			// Begin also collects the result of an earlier frame, so a time drawn here shows up
			// only at a later Begin.
			RHI::GpuTiming::Begin();
			RHI::GpuTiming::End();
			VulkanDevice::PresentFrame();
		}

		// Searches by name because the position among the sections is not fixed. Null means that
		// no GPU time has been reported since the statistics were switched on.
		static const FrameStatistics::Section* gpuSection()
		{
			std::uint32_t count = 0;
			const FrameStatistics::Section* sections = FrameStatistics::GetSections(count);
			for (std::uint32_t i = 0; i < count; i++) {
				if (std::strcmp(sections[i].name, "GPU") == 0) {
					return &sections[i];
				}
			}
			return nullptr;
		}
	};

	TEST_F(VulkanGpuTimingTest, EachFrameReportsTheTimeOfTheFrameBefore)
	{
		VulkanDeviceState& s = state();
		RHI::GpuTiming::Begin();
		EXPECT_TRUE(s.frameBegun) << "the measurement begins the frame";
		EXPECT_TRUE(s.gpuTimingActive);
		RHI::GpuTiming::End();
		EXPECT_FALSE(s.gpuTimingActive);
		EXPECT_TRUE(s.frames[0].timestampsWritten);
		// Presenting turns "written" into "pending": the timestamps are submitted, but their
		// values are not read yet.
		VulkanDevice::PresentFrame();
		EXPECT_FALSE(s.frames[0].timestampsWritten);
		EXPECT_TRUE(s.frames[0].timestampsPending);
		EXPECT_EQ(gpuSection(), nullptr) << "nothing is known before the next frame";

		// This Begin reads the pending pair, clears the flag and adds the time, which is what
		// creates the section.
		RHI::GpuTiming::Begin();
		EXPECT_FALSE(s.frames[0].timestampsPending);
		const FrameStatistics::Section* gpu = gpuSection();
		ASSERT_NE(gpu, nullptr);
		EXPECT_TRUE(gpu->pending);
		// The real time depends on the device, so only wide bounds are checked.
		EXPECT_GE(gpu->total, 0.0);
		EXPECT_LT(gpu->total, 10000.0);
		RHI::GpuTiming::End();
		VulkanDevice::PresentFrame();

		for (int frame = 0; frame < 3; frame++) {
			drawFrame();
		}
		EXPECT_EQ(gpuSection(), gpu) << "one section, added to every frame";
	}

	TEST_F(VulkanGpuTimingTest, AnOpenRenderPassIsEndedBeforeTheQueriesAreReset)
	{
		VulkanDeviceState& s = state();
		BeginFrame();
		VulkanTesting::beginScreenRenderPass();
		// Vulkan does not allow a query pool to be reset inside a render pass, so Begin has to
		// close the open one first.
		RHI::GpuTiming::Begin();
		EXPECT_FALSE(s.renderPassOpen);
		RHI::GpuTiming::End();
		VulkanDevice::PresentFrame();
		drawFrame();
		EXPECT_NE(gpuSection(), nullptr);
	}

	TEST_F(VulkanGpuTimingTest, WithoutTimestampsTheGpuSectionNeverAppears)
	{
		// As on a device whose graphics queue has no timestamp bits: creation leaves the pool null.
		VulkanDeviceState& s = state();
		// The real pool is put back at the end so that the device state holds its own handle again
		// at teardown. The checks in between are EXPECTs, which do not leave the test early, so
		// the restore is reached.
		const VkQueryPool pool = s.timestampQueryPool;
		s.timestampQueryPool = VK_NULL_HANDLE;
		for (int frame = 0; frame < 4; frame++) {
			drawFrame();
			EXPECT_FALSE(s.frames[0].timestampsPending);
		}
		EXPECT_EQ(gpuSection(), nullptr);
		EXPECT_EQ(s.presentedFrames, 4u) << "nothing else changes";
		s.timestampQueryPool = pool;
	}

	TEST_F(VulkanGpuTimingTest, AFrameAbandonedByAResizeLosesItsMeasurementOnly)
	{
		VulkanDeviceState& s = state();
		RHI::GpuTiming::Begin();
		// Recreating the swapchain drops the frame that holds the start timestamp, so the active
		// flag has to be cleared with it.
		VulkanDevice::RecreateSwapchain(320, 200);
		EXPECT_FALSE(s.gpuTimingActive);
		// A draw after the resize begins a new frame; its end timestamp would have no start.
		BeginFrame();
		RHI::GpuTiming::End();
		EXPECT_FALSE(s.frames[0].timestampsWritten);
		VulkanDevice::PresentFrame();
		// Two frames are needed: the first takes a new measurement and the second reads it.
		drawFrame();
		drawFrame();
		EXPECT_NE(gpuSection(), nullptr);
	}

	TEST(VulkanGpuTimingWithoutDeviceTest, NothingIsMeasured)
	{
		FrameStatistics::SetEnabled(true);
		RHI::GpuTiming::Begin();
		RHI::GpuTiming::End();
		RHI::GpuTiming::Dispose();
		std::uint32_t count = 0;
		FrameStatistics::GetSections(count);
		EXPECT_EQ(count, 0u);
		EXPECT_FALSE(state().gpuTimingActive);
		// Switched off by hand, since this test has no fixture to do it.
		FrameStatistics::SetEnabled(false);
	}
}
