#include "Vorn/Backends/SdlTestSupport.h"

#include <Vorn/Graphics/RHI/GL/GLRhiCapabilities.h>
#include <Vorn/Graphics/RHI/RenderBackend.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace Vorn;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Haxel::TraceLevel;

namespace
{
	/** The binary formats of the current context: their count, the first one, and 0 past them. */
	void expectProgramBinaryFormats(const Caps& caps)
	{
		GLint formats = 0;
		glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
		EXPECT_EQ(caps.GetValue(Caps::Value::NumProgramBinaryFormats), formats);
		if (formats > 0) {
			std::vector<GLint> all(std::size_t(formats), 0);
			glGetIntegerv(GL_PROGRAM_BINARY_FORMATS, all.data());
			EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, 0), all[0]);
		}
		EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, formats), 0);
		EXPECT_EQ(caps.GetArrayValue(Caps::ArrayValue::ProgramBinaryFormats, -1), 0);
	}

	TEST(GLRhiCapabilitiesTest, ReadsAndLogsTheCurrentContext)
	{
		SdlTesting::useX11();
		auto device = SdlTesting::makeWindow(64, 64);
		ASSERT_TRUE(device->isValid());

		Testing::LogCapture log;
		const std::unique_ptr<Caps> caps = RHI::CreateRhiCapabilities();
		ASSERT_NE(caps, nullptr);

		const Caps::InfoStrings& info = caps->GetInfoStrings();
		ASSERT_NE(info.renderer, nullptr);
		EXPECT_NE(std::strstr(info.renderer, "llvmpipe"), nullptr);
		EXPECT_STREQ(info.vendor, reinterpret_cast<const char*>(glGetString(GL_VENDOR)));
		EXPECT_NE(info.apiVersion, nullptr);
		EXPECT_NE(info.shadingLanguageVersion, nullptr);

		GLint major = 0, minor = 0;
		glGetIntegerv(GL_MAJOR_VERSION, &major);
		glGetIntegerv(GL_MINOR_VERSION, &minor);
		EXPECT_EQ(caps->GetVersion(Caps::VersionKind::Api).major, major);
		EXPECT_EQ(caps->GetVersion(Caps::VersionKind::Api).minor, minor);
		// GLSL "4.50" is version 4.5.
		EXPECT_GE(caps->GetVersion(Caps::VersionKind::ShadingLanguage).major * 10 + caps->GetVersion(Caps::VersionKind::ShadingLanguage).minor, 33);

		GLint textureSize = 0, blockSize = 0;
		glGetIntegerv(GL_MAX_TEXTURE_SIZE, &textureSize);
		glGetIntegerv(GL_MAX_UNIFORM_BLOCK_SIZE, &blockSize);
		EXPECT_EQ(caps->GetValue(Caps::Value::MaxTextureSize), textureSize);
		EXPECT_EQ(caps->GetValue(Caps::Value::MaxUniformBlockSize), blockSize);
		// Mesa offers program binaries only with its shader cache, which the test run turns off.
		expectProgramBinaryFormats(*caps);
		EXPECT_EQ(caps->GetValue(Caps::Value::Count), 0);

		// llvmpipe has these; nothing here has S3TC.
		EXPECT_TRUE(caps->HasExtension(Caps::Extension::ARB_buffer_storage));
		EXPECT_TRUE(caps->HasExtension(Caps::Extension::KHR_debug));
		EXPECT_EQ(caps->HasExtension(Caps::Extension::EXT_texture_compression_s3tc), epoxy_has_gl_extension("GL_EXT_texture_compression_s3tc"));
		EXPECT_FALSE(caps->HasExtension(Caps::Extension::Count));

		EXPECT_TRUE(log.contains(TraceLevel::Info, "--- Rendering device info ---"));
		EXPECT_TRUE(log.contains(TraceLevel::Info, std::string("Renderer: ") + info.renderer));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "GL_MAX_TEXTURE_SIZE: " + std::to_string(textureSize)));
		EXPECT_TRUE(log.contains(TraceLevel::Info, "GL_ARB_buffer_storage: true"));
	}

	// With Mesa's shader cache on (in a process of its own, as Mesa reads the setting once), the
	// driver offers program binary formats and they are kept.
	TEST(GLRhiCapabilitiesTest, KeepsTheProgramBinaryFormats)
	{
		SdlTesting::useX11();
		Testing::TempDir cache;
		SdlTesting::runInFreshProcess("shader cache", [] {
			auto device = SdlTesting::makeWindow(64, 64);
			ASSERT_TRUE(device->isValid());
			const std::unique_ptr<Caps> caps = RHI::CreateRhiCapabilities();
			ASSERT_GT(caps->GetValue(Caps::Value::NumProgramBinaryFormats), 0);
			expectProgramBinaryFormats(*caps);
		}, {"MESA_SHADER_CACHE_DISABLE=false", "MESA_SHADER_CACHE_DIR=" + cache.path()});
	}
}
