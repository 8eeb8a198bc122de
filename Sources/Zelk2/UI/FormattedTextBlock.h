#pragma once

// A text with inline formatting tags laid out inside a width as a list of parts, each with its own
// place, colour, scale and character spacing, which the owner draws with Font::DrawString().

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
		The layout of a tagged text. In this least form it breaks lines at line feeds and, when
		wrapping, at spaces (no tabs, slashes, ellipses, underlines or boxes) and reads the colour, size, width and
		animation tags; every run between tags is a part, and each line is aligned within the
		proposed width. The text block's own work replaces the body. Main thread.
	*/
	class FormattedTextBlock
	{
	public:
		/** Bits of the flags. */
		static constexpr std::uint16_t MultiLine = 0x01;
		static constexpr std::uint16_t Wrapping = 0x02;
		static constexpr std::uint16_t Ellipsized = 0x10;

		struct Part
		{
			/** Byte offset of the part's text in the block's text; EllipsisOffset for an ellipsis. */
			std::uint32_t Offset = 0;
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

		struct Decoration
		{
			Vorn::Rectf Bounds;
			Vorn::Colorf Color;
		};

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
		void SetDefaultScale(float scale);
		float GetDefaultScale() const noexcept
		{
			return _defaultScale;
		}
		void SetDefaultCharSpacing(float charSpacing);
		void SetDefaultLineSpacing(float lineSpacing);
		void SetAlignment(Alignment alignment);
		void SetMultiLine(bool value);
		void SetWrapping(bool value);
		std::uint16_t GetFlags() const noexcept
		{
			return _flags;
		}

		/** Lays the text out into the parts; owners call it when there are none or the proposed width changed. */
		void Recalculate();
		/** The last part's bottom, truncated; 0 without parts. */
		std::int32_t GetHeight() const noexcept;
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

	private:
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
		/** The width of `length` bytes of `text` and the line height, at `scale` and `charSpacing`, each rounded up. */
		Vorn::Vector2f MeasureRun(Haxel::Containers::StringView text, float scale, float charSpacing) const;
	};
}
