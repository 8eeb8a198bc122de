#pragma once

// A text with inline formatting tags laid out inside a width as a list of parts, each with its own
// place, colour, scale and character spacing, plus underlines and background boxes, which the owner
// draws with Font::DrawString().

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Vorn/Primitives/Colorf.h"
#include "Vorn/Primitives/Rect.h"
#include "Vorn/Primitives/Vector2.h"
#include "Zelk2/UI/Alignment.h"

#include <cstdint>

namespace Zelk2::UI
{
	class Font;

	/**
		The layout of a tagged UTF-8 text inside a width: explicit line breaks, tab stops, word
		wrapping at spaces and slashes, an ellipsis where a line is cut, alignment, and the tags

		- "\f[c:#rrggbb]", "\f[c:#aarrggbb]", "\f[/c]": colour;
		- "\f[h:80]", "\f[/h]": size in hundredths of the default scale;
		- "\f[w:80]", "\f[/w]": character spacing in hundredths of the default;
		- "\f[j]", "\f[/j]": wave animation (nested); "\f[a]", "\f[/a]": underline (nested);
		- "\f[r:#rrggbb]" (or 8 digits), "\f[/r]": a background box, whose text is never wrapped;
		- "\f[-]": the rest of the line flush with the right edge;
		- "\f[^]": the rest of the line is not laid out (multi-line blocks only).

		Parts point into the text by offset and length instead of copying it. A property change
		empties the layout; the owner calls Recalculate() before drawing when GetParts() is empty or
		the width changed. Main thread.
	*/
	class FormattedTextBlock
	{
	public:
		/** Bits of the flags. */
		static constexpr std::uint16_t MultiLine = 0x01;
		/** Only together with MultiLine. */
		static constexpr std::uint16_t Wrapping = 0x02;
		/** Set by the layout when some text was cut with an ellipsis. */
		static constexpr std::uint16_t Ellipsized = 0x10;

		struct Part
		{
			/** Byte offset of the part's text in the block's text; EllipsisOffset for an ellipsis. */
			std::uint32_t Offset = 0;
			/** Bytes of the text; for an ellipsis the number of dots, 1 to 3. */
			std::uint32_t Length = 0;
			/** Top left, relative to the block. */
			Vorn::Vector2f Location;
			float Height = 0.0f;
			Vorn::Colorf Color;
			float Scale = 1.0f;
			float CharSpacing = 1.0f;
			bool Animated = false;
		};
		static constexpr std::uint32_t EllipsisOffset = 0xFFFFFFFF;

		/** An underline or a background box. */
		struct Decoration
		{
			Vorn::Rectf Bounds;
			Vorn::Colorf Color;
		};

		/** Per-byte widths kept without allocating; a longer run grows the table. */
		static constexpr std::size_t InlineWidths = 1000;

		FormattedTextBlock();

		void SetText(Haxel::Containers::StringView text);
		Haxel::Containers::StringView GetText() const noexcept
		{
			return _text;
		}
		void SetFont(Font* font);
		Font* GetFont() const noexcept
		{
			return _font;
		}
		void SetProposedWidth(float width);
		float GetProposedWidth() const noexcept
		{
			return _proposedWidth;
		}
		void SetDefaultColor(const Vorn::Colorf& color);
		const Vorn::Colorf& GetDefaultColor() const noexcept
		{
			return _defaultColor;
		}
		void SetDefaultScale(float scale);
		float GetDefaultScale() const noexcept
		{
			return _defaultScale;
		}
		void SetDefaultCharSpacing(float charSpacing);
		void SetDefaultLineSpacing(float lineSpacing);
		/** Only the horizontal part counts: Left, Center or Right. */
		void SetAlignment(Alignment alignment);
		void SetMultiLine(bool value);
		void SetWrapping(bool value);
		std::uint16_t GetFlags() const noexcept
		{
			return _flags;
		}

		/** Lays the text out from scratch into the parts and decorations; nothing without a font that has a line height. */
		void Recalculate();
		/** The last part's bottom, truncated; 0 without parts. */
		std::int32_t GetHeight() const noexcept;
		/** The widest line of the last layout. */
		float GetCachedWidth() const noexcept
		{
			return _cachedWidth;
		}
		const Haxel::Containers::SmallVectorImpl<Part>& GetParts() const noexcept
		{
			return _parts;
		}
		const Haxel::Containers::SmallVectorImpl<Decoration>& GetDecorations() const noexcept
		{
			return _decorations;
		}
		/** The bytes of `part`: its stretch of the text, or up to three dots for an ellipsis. */
		Haxel::Containers::StringView GetPartText(const Part& part) const noexcept;

		/**
			Measures the first `length` bytes of `text` at `scale` and `charSpacing`, stopping before
			the first character that takes the width beyond `maxWidth`; `fitCount` receives the bytes
			that fit. When `widths` is given, byte i of it receives the width up to the end of the
			character that byte belongs to, in whole font pixels before `charSpacing` × `scale` (for the
			bytes measured; the table grows to `length` and keeps what lies beyond). Returns the width of
			what fits and
			the line height, each rounded up; (0, 0) for no text or a font without line height.
			Malformed UTF-8 measures as code 0.
		*/
		static Vorn::Vector2f MeasureRun(const Font* font, const char* text, std::size_t length, std::size_t& fitCount,
			Haxel::Containers::SmallVectorImpl<std::int32_t>* widths, float scale, float charSpacing, float maxWidth);

	private:
		struct LayoutState;

		Haxel::Containers::SmallVector<Part, 1> _parts;
		Haxel::Containers::SmallVector<Decoration, 0> _decorations;
		Font* _font;
		Haxel::Containers::String _text;
		std::uint16_t _flags;
		float _proposedWidth;
		float _cachedWidth;
		Vorn::Colorf _defaultColor;
		float _defaultScale;
		float _defaultCharSpacing;
		float _defaultLineSpacing;
		Alignment _alignment;

		void Invalidate();
		void SetFlag(std::uint16_t flag, bool value);

		/** The width of the first `length` bytes of the run measured last, rounded up. */
		static float WidthOf(const LayoutState& state, std::size_t length);
		/** Applies the tag whose body is `body`; false when layout must end. */
		void ApplyTag(LayoutState& state, Haxel::Containers::StringView body);
		/**
			Lays out the run of `length` bytes at `offset` (no tab, line feed, zero byte or tag in it);
			`next` receives where layout goes on. False when layout must end.
		*/
		bool LayOutRun(LayoutState& state, std::size_t offset, std::size_t length, std::size_t& next);
		/** Wraps a run of which `fitCount` bytes fit; the new position is stored in `next`. False when layout must end. */
		bool WrapRun(LayoutState& state, std::size_t offset, std::size_t length, std::size_t fitCount, std::size_t& next);
		/** Appends a text part of `length` bytes at `offset`, `width` pixels wide, at the pen, and advances the pen. */
		void AppendPart(LayoutState& state, std::size_t offset, std::size_t length, float width, float measuredHeight);
		/** Appends as many dots of an ellipsis as fit before the proposed width; sets Ellipsized. */
		void AppendEllipsis(LayoutState& state);
		void AddUnderline(const Part& part, float width);
		/** Closes the open background box at pen x `penX`: removed when empty, else sized to the text. */
		void CloseBackground(LayoutState& state, float penX);
		/** Closes the box, aligns the line, evens out its parts' heights and starts the next part list. */
		void FinishLine(LayoutState& state);
		/** The height of the line starting at part `firstPart`; -1 when it has no parts. */
		float GetLineHeight(std::size_t firstPart) const;
		/** Finishes the line and moves the pen to the start of the next one; a wrapped line drops its right-edge marker first. */
		void NextLine(LayoutState& state, bool keepRightEdge);
	};
}
