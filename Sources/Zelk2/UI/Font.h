#pragma once

// The game's bitmap font: a glyph atlas read from a font file of the game's own format (content
// type 9, version 2), a glyph table for ASCII and a map for every other code point. Measuring and
// drawing text are added with the user interface.

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class Stream;
}

namespace Vorn
{
	class Texture;
}

namespace Zelk2::UI
{
	/** Main thread, like its texture. */
	class Font
	{
	public:
		/** The smallest and largest font file read. */
		static constexpr std::int64_t MinFileSize = 24;
		static constexpr std::int64_t MaxFileSize = 8 * 1024 * 1024;
		/** The largest atlas read: 4096 × 4096 pixels. */
		static constexpr std::int64_t MaxAtlasPixels = 4096 * 4096;

		/** One glyph cell of the atlas, as the file stores it. */
		struct Glyph
		{
			std::uint16_t X = 0;
			std::uint16_t Y = 0;
			std::uint8_t Width = 0;
			std::uint8_t Height = 0;
			std::int8_t OffsetX = 0;
			std::int8_t OffsetY = 0;
			/** Pen advance before spacing; 0 skips the character. */
			std::uint8_t Advance = 0;
		};

		/** What a font file holds, before its atlas becomes a texture. */
		struct FileContent
		{
			Glyph AsciiGlyphs[128];
			Vorn::HashMap<std::uint32_t, Glyph> UnicodeGlyphs;
			std::int32_t LineHeight = 0;
			std::int32_t Spacing = 0;
			std::int32_t Width = 0;
			std::int32_t Height = 0;
			/** Width × height pixels of red, green, blue, alpha. */
			std::unique_ptr<std::uint8_t[]> Pixels;
		};

		/**
			Reads a font file into `content`, colouring its atlas with `palette`. False, logged with
			`path`, for a file that cannot be read; every size is checked before it is used.
		*/
		static bool ReadFile(const std::unique_ptr<Haxel::IO::Stream>& stream, Haxel::Containers::StringView path, const std::uint32_t* palette,
			FileContent& content);

		/**
			Reads the font file from `stream`, colouring the atlas with `palette` (256 colours, red in
			the low byte; index 0 is transparent). `path` names the texture and the messages. A file
			that cannot be read is logged and leaves a font with line height 0, which draws nothing.
		*/
		Font(const std::unique_ptr<Haxel::IO::Stream>& stream, Haxel::Containers::StringView path, const std::uint32_t* palette);
		~Font();
		Font(const Font&) = delete;
		Font& operator=(const Font&) = delete;

		/** The glyph of `codePoint`; that of code 0 for a code point without one. */
		const Glyph& GetGlyph(std::uint32_t codePoint) const noexcept;
		/** 0 for a font that could not be read. */
		std::int32_t GetLineHeight() const noexcept { return _lineHeight; }
		std::int32_t GetSpacing() const noexcept { return _spacing; }
		/** The atlas; null for a font that could not be read. */
		Vorn::Texture* GetTexture() const noexcept { return _texture.get(); }

	private:
		Glyph _asciiGlyphs[128];
		Vorn::HashMap<std::uint32_t, Glyph> _unicodeGlyphs;
		std::int32_t _lineHeight;
		std::int32_t _spacing;
		std::unique_ptr<Vorn::Texture> _texture;
	};
}
