/*
 * Checks what the Vulkan backend reports to code that asks for capabilities in OpenGL terms. The
 * version and strings are fixed, while the limits are copied from the shared device state when the
 * capabilities object is constructed. The tests look at that state in three forms: the starting
 * values before any device exists, oversized values written in by hand, and the values of a real
 * device created along with a window.
 */
#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanDevice.h>
#include <Vorn/Graphics/RHI/Vulkan/VulkanRhiCapabilities.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

using namespace Vorn;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Vorn::RHI::Vulkan::VulkanDevice;
using Haxel::TraceLevel;

namespace
{
	TEST(VulkanRhiCapabilitiesTest, AnswersAsOpenGL33WithTheDeviceLimits)
	{
		// The capture has to exist before the capabilities do, because creating them writes the
		// log lines checked at the end.
		Testing::LogCapture log;
		const std::unique_ptr<Caps> caps = RHI::CreateRhiCapabilities();
		ASSERT_NE(caps, nullptr);

		EXPECT_EQ(caps->GetVersion(Caps::VersionPart::Major), 3);
		EXPECT_EQ(caps->GetVersion(Caps::VersionPart::Minor), 3);
		EXPECT_EQ(caps->GetVersion(Caps::VersionPart::Release), 0);
		const Caps::InfoStrings& info = caps->GetInfoStrings();
		EXPECT_STREQ(info.renderer, "Vulkan");
		EXPECT_STREQ(info.apiVersion, "3.3");
		// An empty vendor never matches a driver that needs a fixed batch size.
		EXPECT_STREQ(info.vendor, "");
		EXPECT_STREQ(info.shadingLanguageVersion, "");

		// Without a device the limits keep their starting values.
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxTextureSize), 16384);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxUniformBlockSize), 65536);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::UniformBufferOffsetAlignment), 256);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxTextureImageUnits), 8);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxColorAttachments), 8);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::UsedUniformBlockSize), 65536);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxVertexAttribStride), 2048);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::NumProgramBinaryFormats), 0);
		EXPECT_EQ(caps->GetValue(Caps::IntValues::FixedBatchSize), 0);
		EXPECT_EQ(caps->GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 0), 0);
		// The loop runs up to and including Count, which is no extension, so a value outside the
		// list must be answered with false too.
		for (std::int32_t e = 0; e <= std::int32_t(Caps::Extension::Count); e++) {
			EXPECT_FALSE(caps->HasExtension(Caps::Extension(e))) << e;
		}
		EXPECT_TRUE(log.contains(TraceLevel::Info, "--- Rendering device info ---"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Renderer: Vulkan"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "Max texture size: 16384"));
	}

	TEST(VulkanRhiCapabilitiesTest, LimitsTooLargeForTheRenderCoreAreClamped)
	{
		// This is a reference to the state all tests share, so a full copy is kept to put back
		// afterwards.
		RHI::Vulkan::VulkanDeviceState& state = VulkanDevice::GetState();
		const RHI::Vulkan::VulkanDeviceState saved = state;
		state.maxImageDimension2D = std::numeric_limits<std::uint32_t>::max();
		// One more than the largest signed 32-bit value, 2147483647; a plain cast would turn it
		// negative.
		state.maxUniformBufferRange = 0x80000000u;
		state.minUniformBufferOffsetAlignment = 0x100000040ull;
		const RHI::Vulkan::VulkanRhiCapabilities caps;
		// Restored before the checks, which still see the changed limits because the object read
		// them in its constructor.
		state = saved;

		EXPECT_EQ(caps.GetValue(Caps::IntValues::MaxTextureSize), std::numeric_limits<std::int32_t>::max());
		EXPECT_EQ(caps.GetValue(Caps::IntValues::MaxUniformBlockSize), std::numeric_limits<std::int32_t>::max());
		// The block size in use stays at 65536 however much the device offers.
		EXPECT_EQ(caps.GetValue(Caps::IntValues::UsedUniformBlockSize), 65536);
		// Only the low 32 bits of the alignment are kept.
		EXPECT_EQ(caps.GetValue(Caps::IntValues::UniformBufferOffsetAlignment), 0x40);
	}
}

namespace
{
	TEST(VulkanRhiCapabilitiesTest, WithADeviceTheLimitsAreTheDevicesOwn)
	{
		SdlTesting::useX11();
		// The window brings the device up and must stay alive while its state is read.
		auto window = SdlTesting::makeWindow(64, 64);
		const RHI::Vulkan::VulkanDeviceState& state = VulkanDevice::GetState();
		ASSERT_TRUE(state.deviceReady);
		const std::unique_ptr<Caps> caps = RHI::CreateRhiCapabilities();
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxTextureSize), std::int32_t(state.maxImageDimension2D));
		EXPECT_EQ(caps->GetValue(Caps::IntValues::MaxUniformBlockSize), std::int32_t(state.maxUniformBufferRange));
		EXPECT_EQ(caps->GetValue(Caps::IntValues::UniformBufferOffsetAlignment), std::int32_t(state.minUniformBufferOffsetAlignment));
		// 4096 is the smallest maxImageDimension2D that Vulkan permits, so every device passes.
		EXPECT_GE(caps->GetValue(Caps::IntValues::MaxTextureSize), 4096);
	}
}
