#include "Vorn/Graphics/RenderTestSupport.h"

#include <Vorn/Graphics/Camera.h>
#include <Vorn/Graphics/RenderBatcher.h>
#include <Vorn/Graphics/RenderBuffersManager.h>
#include <Vorn/Graphics/RenderCommandPool.h>
#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using Haxel::TraceLevel;

namespace
{
	/** A device whose uniform blocks hold 256 bytes. */
	class SmallDevice final : public RHI::RhiCapabilitiesBase
	{
	public:
		SmallDevice()
		{
			_intValues[std::int32_t(IntValues::MaxUniformBlockSize)] = 256;
			_intValues[std::int32_t(IntValues::UsedUniformBlockSize)] = 256;
		}
	};

	// The streaming buffers live on the device: the resources are made with a window.
	class RenderResourcesTest : public RenderTesting::WindowTest
	{
	};

	TEST_F(RenderResourcesTest, CreatedInTwoStepsAndDisposed)
	{
		// A device that can map buffers persistently, as start-up asks by default.
		registerDevice([](RenderTesting::ChosenDevice& device) { device.version(4, 5); });
		Testing::LogCapture log;
		RenderResources::CreateMinimal("cache", false, true, 1024, 256, 16);
		ASSERT_NE(RenderResources::GetBuffersManager(), nullptr);
		// Each build's own binary shader cache (what it keeps is tested with each backend) and vertex-array pool.
		ASSERT_NE(RenderResources::GetBinaryShaderCache(), nullptr);
		ASSERT_NE(RenderResources::GetVaoPool(), nullptr);
		EXPECT_EQ(RenderResources::GetVaoPool()->GetSize(), 16u);
		EXPECT_EQ(RenderResources::GetDefaultCamera(), nullptr);

		// Everything exists already: each is reported and kept.
		RenderBuffersManager* buffers = RenderResources::GetBuffersManager();
		RenderResources::CreateMinimal("other", false, false, 1, 1, 1);
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_binaryShaderCache == nullptr) failed"));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_vaoPool == nullptr) failed"));
		EXPECT_TRUE(log.contains(TraceLevel::Assert, "Assertion (_buffersManager == nullptr) failed"));
		EXPECT_EQ(RenderResources::GetBuffersManager(), buffers);
		EXPECT_TRUE(buffers->UsesPersistentMapping());

		RenderResources::Create(8, SmallDevice());
		ASSERT_NE(RenderResources::GetRenderCommandPool(), nullptr);
		EXPECT_GE(RenderResources::GetRenderCommandPool()->GetCapacity(), 8u);
		ASSERT_NE(RenderResources::GetRenderBatcher(), nullptr);
		// The batcher's blocks hold a uniform block of the device.
		EXPECT_EQ(RenderBatcher::UboMaxSize, 256u);
		ASSERT_EQ(RenderResources::GetRenderBatcher()->GetBuffers().size(), 1u);
		EXPECT_EQ(RenderResources::GetRenderBatcher()->GetBuffers()[0].size, 256u);
		ASSERT_NE(RenderResources::GetDefaultCamera(), nullptr);
		EXPECT_EQ(RenderResources::GetCurrentCamera(), RenderResources::GetDefaultCamera());

		RenderResources::Dispose();
		EXPECT_EQ(RenderResources::GetBuffersManager(), nullptr);
		EXPECT_EQ(RenderResources::GetBinaryShaderCache(), nullptr);
		EXPECT_EQ(RenderResources::GetVaoPool(), nullptr);
		EXPECT_EQ(RenderResources::GetDefaultCamera(), nullptr);
		EXPECT_EQ(RenderResources::GetRenderBatcher(), nullptr);
		EXPECT_EQ(RenderResources::GetRenderCommandPool(), nullptr);
		ASSERT_TRUE(log.contains(TraceLevel::Info, "Rendering resources disposed"));
		for (const Testing::LogRecord& record : log.records()) {
			if (record.message == "Rendering resources disposed") {
				EXPECT_EQ(record.function, "static void Vorn::RenderResources::Dispose()");
			}
		}
	}

	TEST_F(RenderResourcesTest, ABatchedProgramIsRegisteredOnceAndForgotten)
	{
		RHI::ShaderProgram sprite;
		RHI::ShaderProgram batched;
		RHI::ShaderProgram other;
		EXPECT_EQ(RenderResources::FindBatchedShader(&sprite), nullptr);
		EXPECT_TRUE(RenderResources::RegisterBatchedShader(&sprite, &batched));
		// An existing registration is never replaced.
		EXPECT_FALSE(RenderResources::RegisterBatchedShader(&sprite, &other));
		EXPECT_EQ(RenderResources::FindBatchedShader(&sprite), &batched);

		Testing::LogCapture log;
		EXPECT_FALSE(RenderResources::RegisterBatchedShader(&sprite, &sprite));
		EXPECT_TRUE(log.contains(TraceLevel::Fatal, "FATAL_ASSERT(shader != batchedShader)"));

		EXPECT_TRUE(RenderResources::UnregisterBatchedShader(&sprite));
		EXPECT_FALSE(RenderResources::UnregisterBatchedShader(&sprite));
		EXPECT_EQ(RenderResources::FindBatchedShader(&sprite), nullptr);
	}

	TEST_F(RenderResourcesTest, ATextureTargetsProjectionIsFlippedWhereTexturesStartAtTheBottom)
	{
		RenderResources::CreateMinimal("", false, false, 1024, 256, 4);
		RenderResources::Create(4, ServiceLocator::Get().GetRhiCapabilities());
		RenderResources::GetDefaultCamera()->SetOrthoProjection(0.0f, 320.0f, 0.0f, 200.0f);
		const float* projection = RenderResources::GetDefaultCamera()->GetProjection().Data();

		RenderResources::UpdateCameraUniforms();
		EXPECT_EQ(RenderResources::GetCameraMatrices()[5], projection[5]);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[13], projection[13]);
		RenderResources::SetProjectionFlipped(true);
		RenderResources::UpdateCameraUniforms();
		const float sign = (RHI::RenderState::TextureRowsStartAtTheBottom() ? -1.0f : 1.0f);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[5], sign * projection[5]);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[13], sign * projection[13]);
		EXPECT_EQ(RenderResources::GetCameraMatrices()[0], projection[0]) << "x stays";

		RenderResources::SetProjectionFlipped(false);
		RenderResources::Dispose();
	}
}
