/*
 * Checks how engine pixel formats become the three OpenGL enums an upload needs, and which formats
 * a device may be given. Two tests call Resolve by itself, one over a table of accepted formats
 * and one over numbers it must turn down. The third calls CheckSupport, whose answer follows the
 * capabilities object registered in the ServiceLocator. That registration outlives a single test,
 * so it is cleared again at the end.
 */
#include <Vorn/Graphics/RHI/GL/GLTextureFormat.h>
#include <Vorn/ServiceLocator.h>

#include <Support/TestSupport.h>

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace Vorn;
using Vorn::RHI::GL::GLTextureFormat;
using Caps = Vorn::RHI::RhiCapabilitiesBase;
using Haxel::TraceLevel;

namespace
{
	// Differs from its base in one extension flag, so a changed answer from CheckSupport can be
	// traced to S3TC.
	class S3tcDevice final : public Caps
	{
	public:
		S3tcDevice() { _extensions[std::int32_t(Extension::ExtTextureCompressionS3tc)] = true; }
	};

	TEST(GLTextureFormatTest, ResolvesEveryFormatGLTakes)
	{
		const struct
		{
			PixelFormat format;
			GLenum internalFormat, format_, type;
		} cases[] = {
			{PixelFormat::R8, GL_R8, GL_RED, GL_UNSIGNED_BYTE},
			{PixelFormat::RG8, GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
			{PixelFormat::RGB8, GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
			{PixelFormat::RGBA8, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
			{PixelFormat::RGB565, GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
			{PixelFormat::RGB5A1, GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
			{PixelFormat::RGBA4, GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
			{PixelFormat::RGB16F, GL_RGB16F, GL_RGB, GL_FLOAT},
			{PixelFormat::RGBA16F, GL_RGBA16F, GL_RGBA, GL_FLOAT},
			{PixelFormat::RGB32F, GL_RGB32F, GL_RGB, GL_FLOAT},
			{PixelFormat::RGBA32F, GL_RGBA32F, GL_RGBA, GL_FLOAT},
			{PixelFormat::Depth16, GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
			{PixelFormat::Depth24, GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
			{PixelFormat::Depth32F, GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
			{PixelFormat::RGB_DXT1, GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE},
			{PixelFormat::RGBA_DXT1, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
			{PixelFormat::RGBA_DXT3, GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
			{PixelFormat::RGBA_DXT5, GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
		};
		for (const auto& c : cases) {
			std::uint32_t internalFormat = 0, format = 0, type = 0;
			// A failed ASSERT ends the whole test, so the streamed number is what tells which row
			// stopped it.
			ASSERT_TRUE(GLTextureFormat::Resolve(c.format, false, internalFormat, format, type)) << std::uint32_t(c.format);
			EXPECT_EQ(internalFormat, c.internalFormat) << std::uint32_t(c.format);
			EXPECT_EQ(format, c.format_) << std::uint32_t(c.format);
			EXPECT_EQ(type, c.type) << std::uint32_t(c.format);

			// Blue before red changes the pixel format only.
			std::uint32_t swappedInternal = 0, swapped = 0, swappedType = 0;
			ASSERT_TRUE(GLTextureFormat::Resolve(c.format, true, swappedInternal, swapped, swappedType));
			// RGB565, for example, expects GL_BGR here while its type stays
			// GL_UNSIGNED_SHORT_5_6_5. Red, RG and depth rows have no swapped form and keep their
			// format.
			const GLenum expected = (c.format_ == GL_RGBA ? GL_BGRA : c.format_ == GL_RGB ? GL_BGR : c.format_);
			EXPECT_EQ(swapped, expected) << std::uint32_t(c.format);
			EXPECT_EQ(swappedInternal, c.internalFormat);
			EXPECT_EQ(swappedType, c.type);
		}
	}

	TEST(GLTextureFormatTest, RefusesWhatGLCannotTakeHere)
	{
		for (std::uint32_t value : {0u, 19u, 27u, 31u, 32u, 45u, 46u, 1000u}) {
			Testing::LogCapture log;
			// Starting at 1 makes the zero checks prove that a refusal still writes all three
			// outputs.
			std::uint32_t internalFormat = 1, format = 1, type = 1;
			EXPECT_FALSE(GLTextureFormat::Resolve(PixelFormat(value), false, internalFormat, format, type)) << value;
			EXPECT_EQ(internalFormat, 0u);
			EXPECT_EQ(format, 0u);
			EXPECT_EQ(type, 0u);
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "Unsupported pixel format: " + std::to_string(value)));
		}
	}

	TEST(GLTextureFormatTest, S3tcNeedsTheDevicesExtension)
	{
		{
			// The null capabilities: a device without the extension.
			Testing::LogCapture log;
			EXPECT_FALSE(GLTextureFormat::CheckSupport(PixelFormat::RGBA_DXT5));
			EXPECT_TRUE(log.contains(TraceLevel::Fatal, "GL_EXT_texture_compression_s3tc not available"));
			EXPECT_TRUE(GLTextureFormat::CheckSupport(PixelFormat::RGBA8));
			// Passing here does not mean Resolve accepts the format: RGB_ETC1 has no row in the
			// table above.
			EXPECT_TRUE(GLTextureFormat::CheckSupport(PixelFormat::RGB_ETC1));
		}
		ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<S3tcDevice>());
		Testing::LogCapture log;
		for (PixelFormat format : {PixelFormat::RGB_DXT1, PixelFormat::RGBA_DXT1, PixelFormat::RGBA_DXT3, PixelFormat::RGBA_DXT5}) {
			EXPECT_TRUE(GLTextureFormat::CheckSupport(format));
		}
		EXPECT_EQ(log.count(TraceLevel::Fatal), 0u);
		// Null takes the S3TC device out again for later tests. The checks above are EXPECTs,
		// which do not return early, so a failure still reaches this line.
		ServiceLocator::Get().RegisterRhiCapabilities(nullptr);
	}
}
