/*
 * Creates, fills and configures GL textures while recording which name each texture unit holds for
 * each target. Binds go through BindHandle(), which skips those the record shows as done and
 * otherwise updates both the record and the active unit. Storage, uploads and parameters first
 * call BindForUpdate(), which leaves the texture bound on unit 0 and that unit active. They
 * therefore displace whatever unit 0 held for that target, and a draw has to bind its own textures
 * afterwards. The record is shared by all textures and must match the context, so a new context
 * needs ResetBindings().
 */
#include "Vorn/Graphics/RHI/GL/GLTexture.h"

#include "Shared/Base/Log.h"
#include "Vorn/Graphics/RHI/GL/GLTextureFormat.h"
#include "Vorn/Graphics/RHI/NameGeneration.h"

#include <epoxy/gl.h>

namespace Vorn::RHI::GL
{
	namespace
	{
		// A further target needs a higher count, a case in GLTextureMappingFunc and one in
		// GetBoundHandle(), with the same column in both.
		constexpr std::uint32_t TargetCount = 4;

		/** The record's column of a texture target. */
		struct GLTextureMappingFunc
		{
			std::uint32_t operator()(std::uint32_t target) const
			{
				switch (target) {
					case GL_TEXTURE_1D: return 0;
					case GL_TEXTURE_2D: return 1;
					case GL_TEXTURE_3D: return 2;
					case GL_TEXTURE_BUFFER: return 3;
					default:
						LOGF("No available case to handle texture target: 0x{:x}", target);
						return 0;
				}
			}
		};

		// GL keeps a separate binding per target on each unit, so a 2D and a 3D texture can share
		// a unit without displacing each other. A 0 means no texture, as in a new context.
		std::uint32_t boundTextures[GLTexture::MaxTextureUnits][TargetCount] = {};
		std::uint32_t activeTextureUnit = 0;

		GLenum glFilter(SamplerFilter filter) noexcept
		{
			// Neither choice reads mipmaps, which suits the single level AllocateStorage() makes.
			// GL's own default minifying filter does read them, so a texture with mutable storage
			// is incomplete until SetMinFilter() is called.
			return (filter == SamplerFilter::Nearest ? GL_NEAREST : GL_LINEAR);
		}

		GLint glSwizzle(TextureSwizzle swizzle) noexcept
		{
			switch (swizzle) {
				case TextureSwizzle::Red: return GL_RED;
				case TextureSwizzle::Green: return GL_GREEN;
				case TextureSwizzle::Blue: return GL_BLUE;
				case TextureSwizzle::Alpha: return GL_ALPHA;
				case TextureSwizzle::Zero: return GL_ZERO;
				default: return GL_ONE;
			}
		}

		/**
			The unpack alignment that makes GL read rows of tightly packed pixels: rows of pixels of an
			odd size, or of 2 bytes, need not end on a 4-byte boundary.
		*/
		GLint unpackAlignment(PixelFormat format) noexcept
		{
			// An R8 row of 5 pixels is 5 bytes, but with an alignment of 4 GL would step 8 bytes
			// to the next row and shear the image.
			switch (format) {
				case PixelFormat::R8:
				case PixelFormat::RGB8:
				case PixelFormat::Depth16:
				case PixelFormat::Depth24: return 1;
				case PixelFormat::RG8:
				case PixelFormat::RGB565:
				case PixelFormat::RGB5A1:
				case PixelFormat::RGBA4: return 2;
				default: return 4;
			}
		}

		/** Takes every error the driver has recorded so far, so that the next read finds only the caller's own. */
		void clearErrors() noexcept
		{
			// GL may hold several error flags at once and glGetError() returns one per call, hence
			// the loop.
			while (glGetError() != GL_NO_ERROR) {
			}
		}

		/** The first error since clearErrors(), the flag left empty. */
		GLenum takeError() noexcept
		{
			const GLenum error = glGetError();
			clearErrors();
			return error;
		}
	}

	GLTexture::GLTexture(std::uint32_t target) : _glHandle(0), _target(target), _textureUnit(0), _hasImmutableStorage(false)
	{
		glGenTextures(1, &_glHandle);
	}

	GLTexture::~GLTexture()
	{
		DeleteHandle();
	}

	void GLTexture::DeleteHandle() noexcept
	{
		const std::uint32_t column = GLTextureMappingFunc()(_target);
		for (std::uint32_t unit = 0; unit < MaxTextureUnits; unit++) {
			// GL may hand a deleted name out again. If unit 2 were still recorded as holding name
			// 7, binding a new texture that got name 7 there would be skipped, though GL has
			// nothing bound.
			if (boundTextures[unit][column] == _glHandle) {
				BindHandle(_target, 0, unit);
			}
		}
		glDeleteTextures(1, &_glHandle);
	}

	bool GLTexture::BindHandle(std::uint32_t target, std::uint32_t glHandle, std::uint32_t textureUnit)
	{
		HX_FATAL_ASSERT(textureUnit < MaxTextureUnits);
		// The record has MaxTextureUnits rows, so a unit beyond them must not reach the indexing
		// below.
		if (textureUnit >= MaxTextureUnits) {
			return false;
		}
		const std::uint32_t column = GLTextureMappingFunc()(target);
		// False thus means that no GL bind was made, either because the name is already there or
		// because the unit is out of range. The active unit is then unchanged, which
		// BindForUpdate() has to allow for.
		if (boundTextures[textureUnit][column] == glHandle) {
			return false;
		}
		if (activeTextureUnit != textureUnit) {
			glActiveTexture(GL_TEXTURE0 + textureUnit);
			activeTextureUnit = textureUnit;
		}
		glBindTexture(target, glHandle);
		boundTextures[textureUnit][column] = glHandle;
		return true;
	}

	bool GLTexture::Bind(std::uint32_t textureUnit)
	{
		const bool bound = BindHandle(_target, _glHandle, textureUnit);
		if (bound) {
			_textureUnit = textureUnit;
		}
		return bound;
	}

	void GLTexture::BindForUpdate()
	{
		// A bind that really happened has made unit 0 active as well, so nothing is left to do.
		if (Bind(0)) {
			return;
		}
		// Held by unit 0 already, but a bind on another unit since may have left that one active, and
		// GL changes the texture of the active unit.
		if (activeTextureUnit != 0) {
			glActiveTexture(GL_TEXTURE0);
			activeTextureUnit = 0;
		}
	}

	void GLTexture::TexParameteri(std::uint32_t pname, std::int32_t param)
	{
		BindForUpdate();
		glTexParameteri(_target, pname, param);
	}

	std::uint32_t GLTexture::GetBoundHandle(std::uint32_t target, std::uint32_t textureUnit) noexcept
	{
		if (textureUnit >= MaxTextureUnits) {
			return 0;
		}
		// Columns are looked up here rather than through GLTextureMappingFunc, so that an unknown
		// target yields 0 without a log entry.
		switch (target) {
			case GL_TEXTURE_1D: return boundTextures[textureUnit][0];
			case GL_TEXTURE_2D: return boundTextures[textureUnit][1];
			case GL_TEXTURE_3D: return boundTextures[textureUnit][2];
			case GL_TEXTURE_BUFFER: return boundTextures[textureUnit][3];
			default: return 0;
		}
	}

	std::uint32_t GLTexture::GetActiveTextureUnit() noexcept
	{
		return activeTextureUnit;
	}

	void GLTexture::ResetBindings() noexcept
	{
		// Only the record is emptied and GL is not called. With textures still bound in the
		// context, a later bind of 0 would be skipped as already done.
		for (auto& unit : boundTextures) {
			for (std::uint32_t& handle : unit) {
				handle = 0;
			}
		}
		activeTextureUnit = 0;
	}

	bool GLTexture::IsFormatSupported(PixelFormat format)
	{
		std::uint32_t internalFormat = 0, glFormat = 0, type = 0;
		return GLTextureFormat::CheckSupport(format) && GLTextureFormat::Resolve(format, false, internalFormat, glFormat, type);
	}

	bool GLTexture::AllocateStorage(PixelFormat format, std::int32_t width, std::int32_t height, bool immutable)
	{
		std::uint32_t internalFormat = 0, glFormat = 0, type = 0;
		// A refused format returns before anything is touched, so the texture keeps its old name
		// and storage.
		if (!GLTextureFormat::CheckSupport(format) || !GLTextureFormat::Resolve(format, false, internalFormat, glFormat, type)) {
			return false;
		}
		// GL doesn't let immutable storage be specified again, so new storage needs a new name.
		// Filters, wrapping and swizzle belong to the old name and have to be set again by the
		// caller.
		if (_hasImmutableStorage) {
			// The new name is made before the old one is freed, so that the two differ.
			GLuint fresh = 0;
			glGenTextures(1, &fresh);
			DeleteHandle();
			_glHandle = fresh;
			_hasImmutableStorage = false;
			// Materials hash the texture's GL name.
			NameGeneration::Advance();
		}
		BindForUpdate();
		clearErrors();
		if (immutable) {
			glTexStorage2D(_target, 1, internalFormat, width, height);
		} else if (TextureFormat::isCompressed(format)) {
			// Block-compressed levels are only ever filled through the compressed calls, which need a
			// compressed level to write into.
			std::uint32_t offset = 0, size = 0;
			TextureFormat::calculateMipSizes(format, width, height, 1, &offset, &size);
			// The byte count must be exactly what GL computes for this format and size, or the
			// call fails.
			glCompressedTexImage2D(_target, 0, internalFormat, width, height, 0, GLsizei(size), nullptr);
		} else {
			// The null pointer reserves the level with undefined contents, provided no pixel
			// unpack buffer is bound.
			glTexImage2D(_target, 0, GLint(internalFormat), width, height, 0, glFormat, type, nullptr);
		}
		const GLenum error = takeError();
		if (error != GL_NO_ERROR) {
			LOGE("Cannot give texture storage of {}x{} in pixel format {}: GL error 0x{:x}", width, height, std::uint32_t(format), error);
			return false;
		}
		// Set only on success: after a failed glTexStorage2D() the name has no immutable storage
		// and can be used for another attempt.
		_hasImmutableStorage = immutable;
		return true;
	}

	bool GLTexture::UploadSubImage(PixelFormat format, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, const void* pixels)
	{
		if (pixels == nullptr) {
			LOGE("No pixels to upload");
			return false;
		}
		clearErrors();
		std::uint32_t internalFormat = 0, glFormat = 0, type = 0;
		if (!GLTextureFormat::Resolve(format, false, internalFormat, glFormat, type)) {
			return false;
		}
		BindForUpdate();
		if (TextureFormat::isCompressed(format)) {
			std::uint32_t offset = 0, size = 0;
			TextureFormat::calculateMipSizes(format, width, height, 1, &offset, &size);
			// GL expects the level's own internal format here, and the rectangle has to start on a
			// block boundary.
			glCompressedTexSubImage2D(_target, 0, x, y, width, height, internalFormat, GLsizei(size), pixels);
		} else {
			const GLint alignment = unpackAlignment(format);
			if (alignment != 4) {
				glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
			}
			glTexSubImage2D(_target, 0, x, y, width, height, glFormat, type, pixels);
			if (alignment != 4) {
				// The alignment is context-wide state; 4 is GL's default and what the branch above
				// takes for granted when it skips the call.
				glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
			}
		}
		// A GL error is returned without being logged, so reporting it is left to the caller.
		return takeError() == GL_NO_ERROR;
	}

	void GLTexture::SetMinFilter(SamplerFilter filter)
	{
		TexParameteri(GL_TEXTURE_MIN_FILTER, GLint(glFilter(filter)));
	}

	void GLTexture::SetMagFilter(SamplerFilter filter)
	{
		TexParameteri(GL_TEXTURE_MAG_FILTER, GLint(glFilter(filter)));
	}

	void GLTexture::SetWrap(SamplerWrapping wrapping)
	{
		// Any mode other than Repeat clamps to the edge. The R axis of a 3D texture keeps its
		// setting.
		const GLint mode = (wrapping == SamplerWrapping::Repeat ? GL_REPEAT : GL_CLAMP_TO_EDGE);
		TexParameteri(GL_TEXTURE_WRAP_S, mode);
		TexParameteri(GL_TEXTURE_WRAP_T, mode);
	}

	void GLTexture::SetSwizzle(TextureSwizzle red, TextureSwizzle green, TextureSwizzle blue, TextureSwizzle alpha)
	{
		// Each argument names the source of one output channel: Red, Red, Red, One turns a
		// single-channel texel of 0.5 into (0.5, 0.5, 0.5, 1).
		TexParameteri(GL_TEXTURE_SWIZZLE_R, glSwizzle(red));
		TexParameteri(GL_TEXTURE_SWIZZLE_G, glSwizzle(green));
		TexParameteri(GL_TEXTURE_SWIZZLE_B, glSwizzle(blue));
		TexParameteri(GL_TEXTURE_SWIZZLE_A, glSwizzle(alpha));
	}
}
