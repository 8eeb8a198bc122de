#pragma once

// The game's bitmap font: a glyph atlas read from a font file of the game's own format (content
// type 9, version 2), a glyph table for ASCII and a map for every other code point, and the two
// operations every screen uses for text: measuring a string and drawing it on a canvas.
// - reading the file and the atlas: Font.cpp
// - measuring, laying out and drawing tagged text: Font.Drawing.cpp

#include "Shared/Containers/StringView.h"
#include "Vorn/Base/HashMap.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Alignment.h"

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
	class Canvas;

	/**
		Text may carry inline tags "\f[...]": "\f[c:#rrggbb]" colours what follows and "\f[/c]" ends
		the colour, "\f[w:80]" sets the character spacing in hundredths and "\f[/w]" restores it;
		other tags are skipped. A "\f[" without "]" after it ends the text. Text is UTF-8; a code
		point without a glyph, or a malformed byte, is drawn as code 0. Main thread, like its texture.
	*/
	class Font
	{
	public:
		// DrawString() colours that select a mode by their red, green and blue.
		/** The atlas colours; colour tags apply. */
		static constexpr Vorn::Colorf DefaultColor = Vorn::Colorf(333.0f, 333.0f, 333.0f, 1.0f);
		/** Every character in the next colour of a nine-colour rainbow; colour tags are ignored. */
		static constexpr Vorn::Colorf RandomColor = Vorn::Colorf(444.0f, 444.0f, 444.0f, 0.5f);
		/** Any colour with red, green and blue 0 is a shadow: tinted, colour tags ignored. Any other tints. */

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
		/**
			A font of content read already, without an atlas on the device: it measures and lays text
			out, and its draws reach the canvas without a texture. For measuring and fuzzing where no
			device exists.
		*/
		explicit Font(FileContent&& content);
		~Font();
		Font(const Font&) = delete;
		Font& operator=(const Font&) = delete;

		/** Code points below this are looked up without hashing: ASCII, Latin-1 and Latin Extended-A. */
		static constexpr std::uint32_t DirectGlyphCount = 0x180;

		/** The glyph of `codePoint`; that of code 0 for a code point without one. */
		const Glyph& GetGlyph(std::uint32_t codePoint) const noexcept
		{
			if (codePoint < 128) {
				return _asciiGlyphs[codePoint];
			}
			return (codePoint < DirectGlyphCount ? _latinGlyphs[codePoint - 128] : GetMappedGlyph(codePoint));
		}
		/** The advance measuring adds for `codePoint` in the font's pixels, spacing included; 0 for a character without advance. */
		std::int32_t AdvanceOf(std::uint32_t codePoint) const noexcept
		{
			if (codePoint < DirectGlyphCount) {
				return _directAdvances[codePoint];
			}
			const Glyph& glyph = GetMappedGlyph(codePoint);
			return (glyph.Advance != 0 ? std::int32_t(glyph.Advance) + _spacing : 0);
		}
		/** 0 for a font that could not be read. */
		std::int32_t GetLineHeight() const noexcept { return _lineHeight; }
		std::int32_t GetSpacing() const noexcept { return _spacing; }
		/** The atlas; null for a font that could not be read. */
		Vorn::Texture* GetTexture() const noexcept { return _texture.get(); }

		/**
			The size of `text` at `scale`: the widest line and the lines' height, each rounded up. Tags
			are skipped without being read (width tags included). (0, 0) for an empty text or a font
			that could not be read.
		*/
		Vorn::Vector2f MeasureString(Haxel::Containers::StringView text, float scale = 1.0f, float charSpacing = 1.0f, float lineSpacing = 1.0f) const;
		/**
			Draws `text` on `canvas` with its anchor (x, y) at the edges `alignment` names, at layer
			`z` (neighbouring characters alternate between z and z - 1). A positive `angleOffset`
			waves the characters by `varianceX` and `varianceY` pixels at `speed`. `charOffset`
			numbers the characters across consecutive calls (start it at 0): the wave, the layers and
			the rainbow continue from one call to the next.
		*/
		void DrawString(Canvas* canvas, Haxel::Containers::StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z,
			Alignment alignment, Vorn::Colorf color, float scale = 1.0f, float angleOffset = 0.0f, float varianceX = 4.0f, float varianceY = 4.0f,
			float speed = 0.4f, float charSpacing = 1.0f, float lineSpacing = 1.0f) const;

	private:
		Glyph _asciiGlyphs[128];
		Vorn::HashMap<std::uint32_t, Glyph> _unicodeGlyphs;
		/** Copies of the map's glyphs of code points 128 to DirectGlyphCount - 1 (code 0's where it has none). */
		Glyph _latinGlyphs[DirectGlyphCount - 128];
		/** Advance + spacing of each directly looked-up code point, 0 for one without advance: what measuring adds. */
		std::int32_t _directAdvances[DirectGlyphCount];
		std::int32_t _lineHeight;
		std::int32_t _spacing;
		std::unique_ptr<Vorn::Texture> _texture;
		/** The atlas size in pixels, which the glyphs' texture rectangles divide by. */
		std::int32_t _atlasWidth;
		std::int32_t _atlasHeight;

		/** Takes the glyphs, metrics and atlas size of `content`. */
		void TakeContent(FileContent& content);
		/** GetGlyph() beyond the direct tables: the map's glyph, else code 0's. */
		const Glyph& GetMappedGlyph(std::uint32_t codePoint) const noexcept;
	};
}
