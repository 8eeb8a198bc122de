#include <Vorn/Graphics/RHI/GL/BinaryShaderCache.h>
#include <Vorn/Graphics/RenderResources.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

using namespace Vorn;
using Haxel::TraceLevel;

namespace
{
	TEST(GLBinaryShaderCacheTest, KeepsTheConfiguredFolderAndAnEmptyOneTurnsItOff)
	{
		// Start-up hands the configuration's folder to the cache through the render resources.
		RenderResources::CreateMinimal("/tmp/zelk2-shaders", false, true, 1024, 256, 16);
		ASSERT_NE(RenderResources::GetBinaryShaderCache(), nullptr);
		EXPECT_EQ(RenderResources::GetBinaryShaderCache()->GetCachePath(), "/tmp/zelk2-shaders");
		RenderResources::Dispose();

		Testing::LogCapture log;
		const BinaryShaderCache disabled("");
		EXPECT_TRUE(disabled.GetCachePath().empty());
		EXPECT_TRUE(log.contains(TraceLevel::Debug, "Binary shader cache is disabled"));
	}
}
