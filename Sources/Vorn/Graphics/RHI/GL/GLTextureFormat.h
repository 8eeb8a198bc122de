#pragma once

#include "Vorn/Graphics/TextureFormat.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/** The translation of the engine's pixel formats into what OpenGL's texture calls take. */
	class GLTextureFormat
	{
	public:
		GLTextureFormat() = delete;

		/**
			The internal format, the pixel format and the component type of `format`; with
			`swapRedBlue` the pixel format reads blue before red. False, with a Fatal log, for a
			format OpenGL cannot take here (ETC, ATC, PVRTC, ASTC, Unknown); the outputs are then 0.
		*/
		[[nodiscard]] static bool Resolve(PixelFormat format, bool swapRedBlue, std::uint32_t& internalFormat, std::uint32_t& glFormat,
			std::uint32_t& type);

		/**
			False, with a Fatal log, for an S3TC format on a device without
			"GL_EXT_texture_compression_s3tc" (as the capabilities service reports it); true otherwise.
		*/
		[[nodiscard]] static bool CheckSupport(PixelFormat format);
	};
}
