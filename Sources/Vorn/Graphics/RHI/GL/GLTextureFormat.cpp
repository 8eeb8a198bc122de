/*
 * Turns an engine pixel format into the three values OpenGL's texture calls want by indexing a
 * constant table, and asks the device about block compression separately. The two steps are
 * independent: Resolve() never looks at the device, and CheckSupport() never looks at the table,
 * so a format is usable only when both accept it.
 */
#include "Vorn/Graphics/RHI/GL/GLTextureFormat.h"

#include "Shared/Base/Log.h"
#include "Vorn/ServiceLocator.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		struct Translation
		{
			GLenum internalFormat;
			GLenum format;
			GLenum type;
		};

		/** Indexed by PixelFormat, up to the last S3TC format. */
		constexpr Translation Translations[] = {
			{0, 0, 0},
			{GL_R8, GL_RED, GL_UNSIGNED_BYTE},
			{GL_RG8, GL_RG, GL_UNSIGNED_BYTE},
			{GL_RGB8, GL_RGB, GL_UNSIGNED_BYTE},
			{GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE},
			{GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5},
			{GL_RGB5_A1, GL_RGBA, GL_UNSIGNED_SHORT_5_5_5_1},
			{GL_RGBA4, GL_RGBA, GL_UNSIGNED_SHORT_4_4_4_4},
			// Half floats are handed over as floats; the driver converts them.
			{GL_RGB16F, GL_RGB, GL_FLOAT},
			{GL_RGBA16F, GL_RGBA, GL_FLOAT},
			{GL_RGB32F, GL_RGB, GL_FLOAT},
			{GL_RGBA32F, GL_RGBA, GL_FLOAT},
			{GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
			{GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_BYTE},
			{GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT},
			{GL_COMPRESSED_RGB_S3TC_DXT1_EXT, GL_RGB, GL_UNSIGNED_BYTE},
			{GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
			{GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
			{GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, GL_RGBA, GL_UNSIGNED_BYTE},
		};

		bool isS3tc(PixelFormat format) noexcept
		{
			// Relies on the S3TC formats standing next to each other in PixelFormat, from RGB_DXT1
			// to RGBA_DXT5; another format put between them would be taken for S3TC too.
			return format >= PixelFormat::RGB_DXT1 && format <= PixelFormat::RGBA_DXT5;
		}
	}

	bool GLTextureFormat::Resolve(PixelFormat format, bool swapRedBlue, std::uint32_t& internalFormat, std::uint32_t& glFormat, std::uint32_t& type)
	{
		const std::uint32_t index = std::uint32_t(format);
		// Row 0 is a placeholder, and the 19 rows make 1 to 18 the accepted indices. The check
		// must come before the lookup, since formats past the table would read beyond its end.
		if (index == 0 || index >= sizeof(Translations) / sizeof(Translations[0])) {
			LOGF("Unsupported pixel format: {}", index);
			internalFormat = 0;
			glFormat = 0;
			type = 0;
			return false;
		}
		const Translation& translation = Translations[index];
		internalFormat = translation.internalFormat;
		glFormat = translation.format;
		type = translation.type;
		// Only the layout of the handed-over pixels changes, not the storage: RGBA8 gives
		// GL_RGBA8, GL_BGRA and GL_UNSIGNED_BYTE. Red, red-green and depth formats ignore the
		// flag.
		if (swapRedBlue) {
			if (glFormat == GL_RGBA) {
				glFormat = GL_BGRA;
			} else if (glFormat == GL_RGB) {
				glFormat = GL_BGR;
			}
		}
		return true;
	}

	bool GLTextureFormat::CheckSupport(PixelFormat format)
	{
		if (isS3tc(format) && !ServiceLocator::Get().GetRhiCapabilities().HasExtension(RhiCapabilitiesBase::Extension::ExtTextureCompressionS3tc)) {
			LOGF("GL_EXT_texture_compression_s3tc not available");
			return false;
		}
		return true;
	}
}
