#pragma once

#include "Vorn/Graphics/TextureFormat.h"

#include <cstdint>

namespace Vorn::RHI::GL
{
	/**
		One OpenGL texture object, bound to texture units through a process-wide record of what each
		unit holds per target, so that binding a texture a unit already holds costs no GL call. The
		record (and the active unit) must be all that binds textures: code that binds behind its back
		makes it wrong. One context per process, main thread only; a new context starts the record
		afresh (ResetBindings()).

		Vorn::Texture drives it through the storage, upload and sampling operations below; the
		Vulkan build's texture has the same ones.
	*/
	class GLTexture
	{
	public:
		static constexpr std::uint32_t MaxTextureUnits = 8;
		/** GL_TEXTURE_2D, the target of every texture the engine makes. */
		static constexpr std::uint32_t Texture2D = 0x0DE1;

		/** Generates the GL texture; `target` is fixed for its life. */
		explicit GLTexture(std::uint32_t target = Texture2D);
		/** Empties every unit that holds it, then deletes the GL texture. */
		~GLTexture();

		GLTexture(const GLTexture&) = delete;
		GLTexture& operator=(const GLTexture&) = delete;

		/**
			Binds `glHandle` (0 empties the unit) to `textureUnit` for `target` unless the record says
			the unit holds it already; the unit becomes the active one only when a bind is needed.
			True when GL was called. A unit of MaxTextureUnits or more is reported and bound nowhere.
		*/
		static bool BindHandle(std::uint32_t target, std::uint32_t glHandle, std::uint32_t textureUnit);
		/** BindHandle() of this texture; remembers the unit when it bound. */
		bool Bind(std::uint32_t textureUnit);
		/** Sets a parameter of this texture, bound on unit 0 and with unit 0 active first. */
		void TexParameteri(std::uint32_t pname, std::int32_t param);

		std::uint32_t GetGLHandle() const noexcept
		{
			return _glHandle;
		}
		std::uint32_t GetTarget() const noexcept
		{
			return _target;
		}
		/** The unit this object last bound the texture to. */
		std::uint32_t GetTextureUnit() const noexcept
		{
			return _textureUnit;
		}

		/** What the record says `textureUnit` holds for `target`; 0 for an empty unit or a unit out of range. */
		static std::uint32_t GetBoundHandle(std::uint32_t target, std::uint32_t textureUnit) noexcept;
		/** The unit the record says is active. */
		static std::uint32_t GetActiveTextureUnit() noexcept;
		/** A new context: every unit empty, unit 0 active. */
		static void ResetBindings() noexcept;

		// ---- What Vorn::Texture asks of the backend ----

		/**
			Whether textures of `format` can be made on this device; logs why not. Asked before any
			storage is given, so that a refused format leaves a texture as it was.
		*/
		[[nodiscard]] static bool IsFormatSupported(PixelFormat format);
		/**
			Gives mip level 0 storage of `format`, `width` × `height`, without pixels: immutable storage
			when `immutable` (the device has texture storage), else a level that may be replaced later.
			Immutable storage cannot be given twice to one GL texture: a texture that has it gets a new
			GL name first (every unit holding the old one is emptied), while this object stays the same.
			False, logged, when the format is refused or the driver reports an error.
		*/
		[[nodiscard]] bool AllocateStorage(PixelFormat format, std::int32_t width, std::int32_t height, bool immutable);
		/**
			Copies a rectangle of tightly packed pixels of `format` into level 0 at (x, y); block-
			compressed data through the compressed upload call. True when the driver reported no error.
		*/
		[[nodiscard]] bool UploadSubImage(PixelFormat format, std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height,
			const void* pixels);
		void SetMinFilter(SamplerFilter filter);
		void SetMagFilter(SamplerFilter filter);
		/** Both directions alike. */
		void SetWrap(SamplerWrapping wrapping);
		/** What each channel of a sampled texel reads (GL_TEXTURE_SWIZZLE_R to _A). */
		void SetSwizzle(TextureSwizzle red, TextureSwizzle green, TextureSwizzle blue, TextureSwizzle alpha);

	private:
		std::uint32_t _glHandle;
		std::uint32_t _target;
		std::uint32_t _textureUnit;
		bool _hasImmutableStorage;

		/** Empties every unit that holds the GL texture and deletes it. */
		void DeleteHandle() noexcept;

		/** Binds on unit 0 and makes unit 0 active: what uploads and parameter changes act on. */
		void BindForUpdate();
	};
}
