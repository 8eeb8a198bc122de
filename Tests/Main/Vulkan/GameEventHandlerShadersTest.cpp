// The game's programs compiled at start-up on a Vulkan device (lavapipe): every named slot loads
// from its SPIR-V, the player viewports' slots stay free, and the batched programs are paired with
// their single-instance ones.

#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Vorn/Graphics/RenderResources.h>
#include <Vorn/Graphics/Shader.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Main/GameEventHandler.h>

#include <gtest/gtest.h>

#include <cstdint>

using Vorn::RenderResources;
using Zelk2::ContentResolver;
using Zelk2::Rendering::PrecompiledShader;

namespace
{
	class GameEventHandlerShadersVulkanTest : public VulkanTesting::DeviceWithCapabilitiesTest
	{
	protected:
		void TearDown() override
		{
			// The programs go while the device still exists.
			ContentResolver::Get().ReleaseCachedResources();
			VulkanTesting::DeviceWithCapabilitiesTest::TearDown();
		}
	};

	TEST_F(GameEventHandlerShadersVulkanTest, EveryNamedSlotLoadsAndTheBatchedOnesArePaired)
	{
		EXPECT_EQ(GameEventHandler::CompilePrecompiledShaders(), 51u);
		ContentResolver& resolver = ContentResolver::Get();
		for (std::uint32_t i = 0; i < std::uint32_t(PrecompiledShader::Count); i++) {
			SCOPED_TRACE(i);
			Vorn::Shader* shader = resolver.GetPrecompiledShader(PrecompiledShader(i));
			if (i >= 40 && i <= 45) {
				EXPECT_EQ(shader, nullptr);
				continue;
			}
			ASSERT_NE(shader, nullptr);
			EXPECT_TRUE(shader->GetShaderProgram()->IsLinked());
		}
		const auto* tinted = resolver.GetPrecompiledShader(PrecompiledShader::Tinted)->GetShaderProgram();
		EXPECT_EQ(RenderResources::FindBatchedShader(tinted), resolver.GetPrecompiledShader(PrecompiledShader::BatchedTinted)->GetShaderProgram());
		const auto* remap = resolver.GetPrecompiledShader(PrecompiledShader::PaletteRemap)->GetShaderProgram();
		EXPECT_EQ(RenderResources::FindBatchedShader(remap),
			resolver.GetPrecompiledShader(PrecompiledShader::BatchedPaletteRemap)->GetShaderProgram());
	}
}
