// The game's and the player viewports' catalogue tables in the Vulkan build: every program and
// variant loads from the SPIR-V the build compiled from the same texts as the OpenGL build's.

#include "Vorn/Graphics/RHI/Vulkan/CatalogueCheck.h"
#include "Vorn/Graphics/RHI/Vulkan/VulkanTestSupport.h"

#include <Zelk2/Rendering/GameShaderCatalogue.h>

#include <gtest/gtest.h>

namespace
{
	using GameShaderProgramsVulkanTest = VulkanTesting::DeviceTest;

	TEST_F(GameShaderProgramsVulkanTest, EveryGameProgramLoadsFromItsSpirvWithTheBindingsItsModulesDeclare)
	{
		VulkanTesting::checkCatalogueTable("game", ShaderCompiler::GamePrograms, std::uint32_t(ShaderCompiler::GameProgram::Count));
	}

	TEST_F(GameShaderProgramsVulkanTest, EveryPlayerViewportProgramLoadsFromItsSpirvWithTheBindingsItsModulesDeclare)
	{
		VulkanTesting::checkCatalogueTable("player viewport", ShaderCompiler::PlayerViewportPrograms,
			std::uint32_t(ShaderCompiler::PlayerViewportProgram::Count));
	}
}
