// Fences of the device's work in the Vulkan build (GpuFence.Vulkan.cpp).

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>

#include <gtest/gtest.h>

using Vorn::RHI::GpuFence;

namespace
{
	using VulkanGpuFenceTest = VulkanTesting::DeviceTest;

	TEST_F(VulkanGpuFenceTest, AFenceAfterThePresentedFramesIsPassed)
	{
		Vorn::RHI::Vulkan::VulkanDevice::PresentFrame();
		GpuFence::Handle fence = GpuFence::Insert();
		ASSERT_NE(fence, nullptr);
		// The first wait has a long timeout to leave a slow device time to finish. The second
		// passes 0, so it can only report a state already reached.
		EXPECT_EQ(GpuFence::Wait(fence, 1000000000ull * 60), GpuFence::WaitResult::Signaled);
		EXPECT_EQ(GpuFence::Wait(fence, 0), GpuFence::WaitResult::Signaled) << "it stays passed";
		GpuFence::Delete(fence);
		GpuFence::Delete(nullptr);
	}

	TEST(VulkanGpuFenceWithoutDeviceTest, ThereIsNoFenceAndNothingToWaitFor)
	{
		// A plain TEST creates no device. Waiting on the null handle reports Signaled, so a caller
		// needs no separate path for it.
		EXPECT_EQ(GpuFence::Insert(), nullptr);
		EXPECT_EQ(GpuFence::Wait(nullptr, 0), GpuFence::WaitResult::Signaled);
		GpuFence::Delete(nullptr);
	}
}
