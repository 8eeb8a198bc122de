#include "Zelk2/UI/FormattedTextBlock.h"

#include "Shared/Base/Utf8.h"
#include "Zelk2/UI/Font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using Haxel::Containers::StringView;

namespace Zelk2::UI
{
	namespace
	{
		bool allDigits(StringView text)
		{
			return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
		}

		std::uint32_t parseNumber(StringView text, std::uint32_t base)
		{
			std::uint32_t value = 0;
			for (char c : text) {
				std::uint32_t digit;
				if (c >= '0' && c <= '9') {
					digit = std::uint32_t(c - '0');
				} else if (base == 16 && c >= 'a' && c <= 'f') {
					digit = std::uint32_t(c - 'a' + 10);
				} else if (base == 16 && c >= 'A' && c <= 'F') {
					digit = std::uint32_t(c - 'A' + 10);
				} else {
					break;
				}
				value = value * base + digit;
			}
			return value;
		}
	}

	FormattedTextBlock::FormattedTextBlock()
		: _font(nullptr), _flags(0), _proposedWidth(4096.0f), _cachedWidth(0.0f), _defaultColor(Font::DefaultColor), _defaultScale(1.0f),
			_defaultCharSpacing(1.0f), _defaultLineSpacing(1.0f), _alignment(Alignment::Left)
	{
	}

	void FormattedTextBlock::Invalidate()
	{
		_parts.clear();
		_decorations.clear();
	}

	void FormattedTextBlock::SetText(StringView text)
	{
		if (StringView(_text) != text) {
			_text = text;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetFont(Font* font)
	{
		if (_font != font) {
			_font = font;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetProposedWidth(float width)
	{
		if (_proposedWidth != width) {
			_proposedWidth = width;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetDefaultColor(const Vorn::Colorf& color)
	{
		if (_defaultColor.R != color.R || _defaultColor.G != color.G || _defaultColor.B != color.B || _defaultColor.A != color.A) {
			_defaultColor = color;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetDefaultScale(float scale)
	{
		if (_defaultScale != scale) {
			_defaultScale = scale;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetDefaultCharSpacing(float charSpacing)
	{
		if (_defaultCharSpacing != charSpacing) {
			_defaultCharSpacing = charSpacing;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetDefaultLineSpacing(float lineSpacing)
	{
		if (_defaultLineSpacing != lineSpacing) {
			_defaultLineSpacing = lineSpacing;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetAlignment(Alignment alignment)
	{
		const Alignment horizontal = HorizontalPart(alignment);
		if (_alignment != horizontal) {
			_alignment = horizontal;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetMultiLine(bool value)
	{
		SetFlag(MultiLine, value);
	}

	void FormattedTextBlock::SetWrapping(bool value)
	{
		SetFlag(Wrapping, value);
	}

	std::int32_t FormattedTextBlock::GetHeight() const noexcept
	{
		if (_parts.empty()) {
			return 0;
		}
		// Sizes from hostile tags can be far beyond any screen: the height stays a number (the largest float below 2^31 at most).
		const Part& last = _parts.back();
		const float bottom = last.Location.Y + last.Height;
		if (std::isnan(bottom)) {
			return 0;
		}
		return std::int32_t(std::clamp(bottom, -2147483520.0f, 2147483520.0f));
	}

	StringView FormattedTextBlock::GetPartText(const Part& part) const noexcept
	{
		if (part.Offset == EllipsisOffset) {
			return StringView("...").prefix(std::min<std::size_t>(part.Length, 3));
		}
		if (std::size_t(part.Offset) + part.Length > _text.size()) {
			return {};
		}
		return StringView(_text).slice(part.Offset, part.Offset + part.Length);
	}


	/** What one layout pass carries from run to run. */
	struct FormattedTextBlock::LayoutState
	{
		/** Per-byte widths of the run measured last. */
		Haxel::Containers::SmallVector<std::int32_t, InlineWidths> Widths;
		Vorn::Vector2f Pen;
		Vorn::Colorf Color;
		float Scale = 1.0f;
		float CharSpacing = 1.0f;
		std::int32_t Animation = 0;
		std::int32_t Underline = 0;
		/** First part and first decoration of the current line. */
		std::size_t LineStart = 0;
		std::size_t LineDecorationStart = 0;
		/** First part and decoration pushed to the right edge by "-"; NoIndex when none. */
		std::size_t RightEdge = NoIndex;
		std::size_t RightEdgeDecoration = 0;
		/** The decoration of the open background box; NoIndex when none. */
		std::size_t OpenBox = NoIndex;
		/** 0 lays out, 1 skips the rest of the line, 2 skips the rest of a background box. */
		std::int32_t Skip = 0;

		static constexpr std::size_t NoIndex = std::size_t(-1);
	};

	namespace
	{
		bool isBreakSpace(char c)
		{
			return c == ' ' || c == '\t';
		}

		/** `cut` moved back to the start of the character it falls in, so that no sequence is split. */
		std::size_t characterStart(const char* text, std::size_t cut)
		{
			while (cut > 0 && (std::uint8_t(text[cut]) & 0xC0) == 0x80) {
				cut--;
			}
			return cut;
		}

		Vorn::Colorf colorOf(std::uint32_t argb)
		{
			return Vorn::Colorf(float((argb >> 16) & 0xFF) / 255.0f, float((argb >> 8) & 0xFF) / 255.0f, float(argb & 0xFF) / 255.0f,
				std::clamp(float((argb >> 24) & 0xFF) / 255.0f, 0.0f, 1.0f));
		}

		/** The colour of a "#" and 6 or 8 hexadecimal digits: 6 digits are opaque. */
		Vorn::Colorf hexColor(StringView digits)
		{
			const std::uint32_t value = parseNumber(digits, 16);
			return colorOf(digits.size() == 6 ? (0xFF000000u | value) : value);
		}
	}

	void FormattedTextBlock::SetFlag(std::uint16_t flag, bool value)
	{
		const std::uint16_t flags = std::uint16_t(value ? (_flags | flag) : (_flags & ~flag));
		if (flags != _flags) {
			_flags = flags;
			Invalidate();
		}
	}

	namespace
	{
		/** The advance of the character at `position` of a run and the position after it; malformed UTF-8 measures as code 0. */
		inline std::int32_t advanceAt(const Font& font, const char* text, std::size_t length, std::size_t position, std::size_t& next)
		{
			const unsigned char byte = static_cast<unsigned char>(text[position]);
			if (byte < 0x80) {
				next = position + 1;
				return font.AdvanceOf(byte);
			}
			const auto decoded = Haxel::Utf8::NextChar(text, length, position);
			next = decoded.second;
			return font.AdvanceOf(decoded.first == Haxel::Utf8::InvalidCodePoint ? 0 : std::uint32_t(decoded.first));
		}

		/**
			The measure of a run with a table and a positive factor. The width float(units) × factor
			grows with the units, so a stretch of characters takes the width beyond `maxWidth` exactly
			when the largest running sum in it does: the sums are written a block at a time and
			compared once per block, and only a block that overflows is walked again, character by
			character, to find the first character that does. With `Rising` (no negative advance)
			the largest sum of a block is its last.
		*/
		template<bool Rising>
		Vorn::Vector2f measureInBlocks(const Font& font, const char* text, std::size_t length, std::size_t& fitCount, std::int32_t* table,
			float factor, float maxWidth, float height)
		{
			// A block bounds what is measured past the point of overflow, so that measuring the rest of a
			// long run once per wrapped line stays linear.
			constexpr std::size_t BlockBytes = 32;
			std::int64_t units = 0;
			std::size_t position = 0;
			while (position < length) {
				const std::size_t blockStart = position;
				const std::int64_t unitsBefore = units;
				const std::size_t blockEnd = std::min(length, position + BlockBytes);
				std::int64_t peak = std::numeric_limits<std::int64_t>::min();
				while (position < blockEnd) {
					// Four ASCII bytes at a time while there are four.
					if constexpr (Rising) {
						std::uint32_t four;
						while (position + 4 <= blockEnd && (std::memcpy(&four, text + position, 4), (four & 0x80808080u) == 0)) {
							const std::int64_t a = units + font.AdvanceOf(four & 0x7Fu);
							const std::int64_t b = a + font.AdvanceOf((four >> 8) & 0x7Fu);
							const std::int64_t c = b + font.AdvanceOf((four >> 16) & 0x7Fu);
							units = c + font.AdvanceOf(four >> 24);
							table[position] = std::int32_t(a);
							table[position + 1] = std::int32_t(b);
							table[position + 2] = std::int32_t(c);
							table[position + 3] = std::int32_t(units);
							position += 4;
						}
						if (position >= blockEnd) {
							break;
						}
					}
					const unsigned char byte = static_cast<unsigned char>(text[position]);
					if (byte < 0x80) {
						units += font.AdvanceOf(byte);
						table[position++] = std::int32_t(units);
					} else {
						std::size_t next;
						units += advanceAt(font, text, length, position, next);
						for (; position < next; position++) {
							table[position] = std::int32_t(units);
						}
					}
					if constexpr (!Rising) {
						peak = std::max(peak, units);
					}
				}
				if constexpr (Rising) {
					peak = units;
				}
				if (float(peak) * factor > maxWidth) {
					if (Rising && units <= std::numeric_limits<std::int32_t>::max()) {
						// The sums in the table rise and are whole: the first byte past the width is found by halving,
						// and it is the first byte of its character, whose bytes all hold the same sum.
						const std::int32_t* first = std::partition_point(table + blockStart, table + position,
							[factor, maxWidth](std::int32_t sum) { return !(float(sum) * factor > maxWidth); });
						fitCount = std::size_t(first - table);
						const std::int64_t fitting = (fitCount == blockStart ? unitsBefore : std::int64_t(table[fitCount - 1]));
						return Vorn::Vector2f(std::ceil(float(fitting) * factor), height);
					}
					units = unitsBefore;
					for (std::size_t at = blockStart; at < position;) {
						std::size_t next;
						const std::int32_t advance = advanceAt(font, text, length, at, next);
						if (float(units + advance) * factor > maxWidth) {
							fitCount = at;
							return Vorn::Vector2f(std::ceil(float(units) * factor), height);
						}
						units += advance;
						at = next;
					}
				}
			}
			fitCount = length;
			return Vorn::Vector2f(std::ceil(float(units) * factor), height);
		}
	}

	Vorn::Vector2f FormattedTextBlock::MeasureRun(const Font* font, const char* text, std::size_t length, std::size_t& fitCount,
		Haxel::Containers::SmallVectorImpl<std::int32_t>* widths, float scale, float charSpacing, float maxWidth)
	{
		fitCount = 0;
		if (length == 0 || font == nullptr || font->GetLineHeight() <= 0) {
			return Vorn::Vector2f(0.0f, 0.0f);
		}
		// The table only grows, so that measuring the rest of a run again after a break does not clear it again.
		std::int32_t* table = nullptr;
		if (widths != nullptr) {
			if (widths->size() < length) {
				widths->resize(length);
			}
			table = widths->data();
		}
		const float height = std::ceil(float(font->GetLineHeight()) * scale);
		const float factor = charSpacing * scale;
		if (table != nullptr && factor > 0.0f && std::isfinite(factor)) {
			// Without a negative spacing no advance is negative (a glyph's own advance never is).
			return (font->GetSpacing() >= 0 ? measureInBlocks<true>(*font, text, length, fitCount, table, factor, maxWidth, height)
											 : measureInBlocks<false>(*font, text, length, fitCount, table, factor, maxWidth, height));
		}

		// Any other factor: each character's width compared as it is added.
		std::int64_t units = 0;
		std::size_t position = 0;
		while (position < length) {
			std::size_t next;
			const std::int64_t fitting = units;
			units += advanceAt(*font, text, length, position, next);
			if (table != nullptr) {
				for (std::size_t i = position; i < next; i++) {
					table[i] = std::int32_t(units);
				}
			}
			if (float(units) * factor > maxWidth) {
				fitCount = position;
				return Vorn::Vector2f(std::ceil(float(fitting) * factor), height);
			}
			position = next;
		}
		fitCount = length;
		return Vorn::Vector2f(std::ceil(float(units) * factor), height);
	}

	float FormattedTextBlock::WidthOf(const LayoutState& state, std::size_t length)
	{
		return (length == 0 ? 0.0f : std::ceil(float(state.Widths[length - 1]) * (state.CharSpacing * state.Scale)));
	}

	void FormattedTextBlock::Recalculate()
	{
		_flags = std::uint16_t(_flags & ~Ellipsized);
		_cachedWidth = 0.0f;
		Invalidate();
		if (_text.empty() || _font == nullptr || _font->GetLineHeight() <= 0) {
			return;
		}

		LayoutState state;
		state.Color = _defaultColor;
		state.Scale = _defaultScale;
		state.CharSpacing = _defaultCharSpacing;

		const StringView text = _text;
		const std::size_t size = text.size();
		std::size_t position = 0;
		bool ended = false;
		while (position < size && !ended) {
			const char c = text[position];
			if (c == '\f' && position + 1 < size && text[position + 1] == '[') {
				const StringView found = text.exceptPrefix(position + 2).find(']');
				if (found.data() == nullptr) {
					break;
				}
				const std::size_t close = std::size_t(found.data() - text.data());
				ApplyTag(state, text.slice(position + 2, close));
				position = close + 1;
				continue;
			}
			if (c == '\n') {
				NextLine(state, true);
				if ((_flags & MultiLine) == 0) {
					break;
				}
				state.Skip = 0;
				position++;
				continue;
			}
			if (c == '\t') {
				std::size_t count = 0;
				while (position < size && text[position] == '\t') {
					position++;
					count++;
				}
				if (state.Skip != 0) {
					continue;
				}
				// A tiny font at a tiny scale has a step below one pixel: it still moves the pen.
				const float step = std::max(std::trunc(float(_font->GetLineHeight()) * state.Scale * 13.0f / 7.0f), 1.0f);
				const float x = state.Pen.X + float(count) * step - std::fmod(state.Pen.X, step);
				if (x >= _proposedWidth) {
					state.Pen.X = _proposedWidth;
					if ((_flags & MultiLine) == 0) {
						ended = true;
					} else if ((_flags & Wrapping) != 0) {
						NextLine(state, true);
						state.Skip = 0;
					} else {
						state.Skip = 1;
					}
				} else {
					state.Pen.X = x;
				}
				continue;
			}
			if (c == '\0') {
				position++;
				continue;
			}

			// Every byte that ends a run is a control byte: eight bytes at a time are passed while none of them is one.
			std::size_t end = position;
			while (true) {
				while (end + 8 <= size) {
					std::uint64_t word;
					std::memcpy(&word, text.data() + end, 8);
					if (((word - 0x2020202020202020ull) & ~word & 0x8080808080808080ull) != 0) {
						break;
					}
					end += 8;
				}
				while (end < size && static_cast<unsigned char>(text[end]) >= 0x20) {
					end++;
				}
				if (end >= size) {
					break;
				}
				const char b = text[end];
				if (b == '\t' || b == '\n' || b == '\0' || (b == '\f' && end + 1 < size && text[end + 1] == '[')) {
					break;
				}
				end++;
			}
			if (state.Skip != 0) {
				position = end;
				continue;
			}
			std::size_t next = end;
			if (!LayOutRun(state, position, end - position, next)) {
				ended = true;
			}
			position = next;
		}
		FinishLine(state);
	}

	void FormattedTextBlock::ApplyTag(LayoutState& state, StringView body)
	{
		if (body.empty()) {
			return;
		}
		const bool closing = (body[0] == '/');
		const StringView name = (closing ? body.exceptPrefix(1) : body);
		if (name.empty()) {
			return;
		}
		switch (name[0]) {
			case 'c':
				if (closing) {
					if (name.size() == 1) {
						state.Color = _defaultColor;
					}
				} else if ((body.size() == 9 || body.size() == 11) && body.hasPrefix("c:#")) {
					state.Color = hexColor(body.exceptPrefix(3));
				}
				break;
			case 'h':
				if (closing) {
					if (name.size() == 1) {
						state.Scale = _defaultScale;
					}
				} else if (body.hasPrefix("h:") && allDigits(body.exceptPrefix(2))) {
					state.Scale = float(parseNumber(body.exceptPrefix(2), 10)) * _defaultScale * 0.01f;
				}
				break;
			case 'w':
				if (closing) {
					if (name.size() == 1) {
						state.CharSpacing = _defaultCharSpacing;
					}
				} else if (body.hasPrefix("w:") && allDigits(body.exceptPrefix(2))) {
					state.CharSpacing = float(parseNumber(body.exceptPrefix(2), 10)) * _defaultCharSpacing * 0.01f;
				}
				break;
			case 'j':
				if (name.size() == 1) {
					state.Animation = (closing ? std::max(state.Animation - 1, 0) : state.Animation + 1);
				}
				break;
			case 'a':
				if (name.size() == 1) {
					state.Underline = (closing ? std::max(state.Underline - 1, 0) : state.Underline + 1);
				}
				break;
			case 'r':
				if (closing) {
					if (name.size() == 1) {
						CloseBackground(state, state.Pen.X);
						if (state.Skip == 2) {
							state.Skip = 0;
						}
					}
				} else if ((body.size() == 9 || body.size() == 11) && body.hasPrefix("r:#") && state.Skip != 1 && state.RightEdge == LayoutState::NoIndex) {
					CloseBackground(state, state.Pen.X);
					Decoration box;
					box.Bounds = Vorn::Rectf(state.Pen.X - 3.0f, state.Pen.Y, 0.0f, 0.0f);
					box.Color = hexColor(body.exceptPrefix(3));
					state.OpenBox = _decorations.size();
					_decorations.push_back(box);
				}
				break;
			case '-':
				if (!closing && body.size() == 1 && state.RightEdge == LayoutState::NoIndex) {
					state.RightEdge = _parts.size();
					state.RightEdgeDecoration = _decorations.size();
				}
				break;
			case '^':
				if (!closing && body.size() == 1 && (_flags & MultiLine) != 0) {
					state.Skip = 1;
				}
				break;
			default:
				break;
		}
	}

	bool FormattedTextBlock::LayOutRun(LayoutState& state, std::size_t offset, std::size_t length, std::size_t& next)
	{
		const StringView text = _text;
		const char* run = text.data() + offset;
		std::size_t fitCount;
		const Vorn::Vector2f size =
			MeasureRun(_font, run, length, fitCount, &state.Widths, state.Scale, state.CharSpacing, _proposedWidth - state.Pen.X);
		const bool endsAtLineFeed = (offset + length < text.size() && text[offset + length] == '\n');
		next = offset + length;

		if (fitCount == length) {
			std::size_t partLength = length;
			if (endsAtLineFeed && partLength > 0 && run[partLength - 1] == '\r') {
				partLength--;
			}
			// A run of a lone carriage return adds no part: its line counts as empty.
			if (partLength > 0) {
				AppendPart(state, offset, partLength, WidthOf(state, partLength), size.Y);
			}
		} else if ((_flags & (MultiLine | Wrapping)) == (MultiLine | Wrapping)) {
			return WrapRun(state, offset, length, fitCount, next);
		} else {
			if (fitCount > 2) {
				const std::size_t cut = characterStart(run, fitCount - 2);
				if (cut > 0) {
					AppendPart(state, offset, cut, WidthOf(state, cut), size.Y);
				}
			}
			AppendEllipsis(state);
			if ((_flags & MultiLine) == 0) {
				return false;
			}
			if (!endsAtLineFeed) {
				state.Skip = 1;
				return true;
			}
		}

		if (endsAtLineFeed) {
			NextLine(state, true);
			if ((_flags & MultiLine) == 0) {
				return false;
			}
			state.Skip = 0;
			next++;
			while (next < text.size() && text[next] == ' ') {
				next++;
			}
		}
		return true;
	}

	bool FormattedTextBlock::WrapRun(LayoutState& state, std::size_t offset, std::size_t length, std::size_t fitCount, std::size_t& next)
	{
		const StringView text = _text;
		const char* run = text.data() + offset;
		const bool lineHasParts = (_parts.size() > state.LineStart);
		const float height = std::ceil(float(_font->GetLineHeight()) * state.Scale);

		auto moveToNextLine = [&](std::size_t from) {
			NextLine(state, false);
			next = from;
			while (next < offset + length && text[next] == ' ') {
				next++;
			}
		};

		if (fitCount == 0 && !lineHasParts) {
			return false;
		}
		if (state.OpenBox != LayoutState::NoIndex) {
			// The text of a box stays on its line: cut with an ellipsis, the rest dropped up to "/r".
			if (fitCount > 2) {
				const std::size_t cut = characterStart(run, fitCount - 2);
				if (cut > 0) {
					AppendPart(state, offset, cut, WidthOf(state, cut), height);
				}
			}
			AppendEllipsis(state);
			state.Skip = 2;
			next = offset + length;
			return true;
		}
		if (fitCount == 0) {
			moveToNextLine(offset);
			return true;
		}

		std::size_t firstSolid = 0;
		while (firstSolid < length && isBreakSpace(run[firstSolid])) {
			firstSolid++;
		}
		std::size_t breakAt = LayoutState::NoIndex;
		if (isBreakSpace(run[fitCount])) {
			if (firstSolid < fitCount) {
				breakAt = fitCount;
			}
		}
		if (breakAt == LayoutState::NoIndex) {
			for (std::size_t i = fitCount; i-- > firstSolid + 1;) {
				const char c = run[i];
				if (isBreakSpace(c) || c == '/' || c == '\\') {
					breakAt = i;
					break;
				}
			}
		}

		if (breakAt != LayoutState::NoIndex) {
			// A space ends the part and is dropped; a slash stays at the end of the line.
			const std::size_t partLength = (isBreakSpace(run[breakAt]) ? breakAt : breakAt + 1);
			AppendPart(state, offset, partLength, WidthOf(state, partLength), height);
			moveToNextLine(offset + breakAt + 1);
		} else if (_proposedWidth - state.Pen.X > 40.0f || !lineHasParts) {
			AppendPart(state, offset, fitCount, WidthOf(state, fitCount), height);
			moveToNextLine(offset + fitCount);
		} else {
			moveToNextLine(offset);
		}
		return true;
	}

	void FormattedTextBlock::AppendPart(LayoutState& state, std::size_t offset, std::size_t length, float width, float measuredHeight)
	{
		// Filled where it lies: a part built aside and copied in is read back before its pieces are written.
		Part& part = _parts.emplace_back();
		part.Offset = std::uint32_t(offset);
		part.Length = std::uint32_t(length);
		part.Location = state.Pen;
		part.Height = _defaultLineSpacing * measuredHeight;
		part.Color = state.Color;
		part.Scale = state.Scale;
		part.CharSpacing = state.CharSpacing;
		part.Animated = (state.Animation > 0);
		if (state.Underline > 0 && width != 0.0f) {
			AddUnderline(part, width);
		}
		state.Pen.X += width;
	}

	void FormattedTextBlock::AppendEllipsis(LayoutState& state)
	{
		_flags = std::uint16_t(_flags | Ellipsized);
		std::size_t dots;
		const Vorn::Vector2f size = MeasureRun(_font, "...", 3, dots, nullptr, state.Scale, state.CharSpacing, _proposedWidth - state.Pen.X);
		if (dots == 0) {
			return;
		}
		Part& part = _parts.emplace_back();
		part.Offset = EllipsisOffset;
		part.Length = std::uint32_t(dots);
		part.Location = state.Pen;
		part.Height = _defaultLineSpacing * size.Y;
		part.Color = state.Color;
		part.Scale = state.Scale;
		part.CharSpacing = state.CharSpacing;
		part.Animated = (state.Animation > 0);
		if (state.Underline > 0 && size.X != 0.0f) {
			AddUnderline(part, size.X);
		}
		state.Pen.X += size.X;
	}

	void FormattedTextBlock::AddUnderline(const Part& part, float width)
	{
		const float lineHeight = float(_font->GetLineHeight());
		const float thickness = std::clamp(std::floor(lineHeight / 20.0f), 1.0f, 5.0f);
		Decoration underline;
		underline.Bounds =
			Vorn::Rectf(part.Location.X, part.Location.Y + (std::floor(4.0f * lineHeight / 5.0f) + part.Height + 1.0f) / 2.0f - thickness, width, thickness);
		underline.Color = part.Color;
		_decorations.push_back(underline);
	}

	void FormattedTextBlock::CloseBackground(LayoutState& state, float penX)
	{
		if (state.OpenBox == LayoutState::NoIndex) {
			return;
		}
		const std::size_t index = state.OpenBox;
		state.OpenBox = LayoutState::NoIndex;
		Decoration& box = _decorations[index];
		if (penX - 3.0f == box.Bounds.X) {
			// Nothing was placed inside: the box goes, and with it nothing else (an empty box has no underlines after it).
			_decorations.erase(_decorations.begin() + index);
			state.LineDecorationStart = std::min(state.LineDecorationStart, _decorations.size());
			state.RightEdgeDecoration = std::min(state.RightEdgeDecoration, _decorations.size());
			return;
		}
		box.Bounds.W = penX - box.Bounds.X + 3.0f;
		box.Bounds.H = 1.0f + (_parts.empty() ? std::ceil(float(_font->GetLineHeight()) * state.Scale) : _parts.back().Height);
	}

	void FormattedTextBlock::FinishLine(LayoutState& state)
	{
		CloseBackground(state, state.Pen.X);

		// Underlines and boxes move with the text they belong to.
		auto shift = [this](std::size_t firstPart, std::size_t firstDecoration, float dx) {
			if (dx == 0.0f) {
				return;
			}
			for (std::size_t i = firstPart; i < _parts.size(); i++) {
				_parts[i].Location.X += dx;
			}
			for (std::size_t i = firstDecoration; i < _decorations.size(); i++) {
				_decorations[i].Bounds.X += dx;
			}
		};
		const float room = _proposedWidth - state.Pen.X;
		if (state.RightEdge != LayoutState::NoIndex) {
			shift(state.RightEdge, state.RightEdgeDecoration, room);
		} else if (_alignment == Alignment::Right) {
			shift(state.LineStart, state.LineDecorationStart, room);
		} else if (_alignment == Alignment::Center) {
			shift(state.LineStart, state.LineDecorationStart, room * 0.5f);
		}

		const float lineHeight = GetLineHeight(state.LineStart);
		for (std::size_t i = state.LineStart; i < _parts.size(); i++) {
			Part& part = _parts[i];
			if (part.Height < lineHeight) {
				const float down = std::floor((lineHeight - part.Height) * 0.2f);
				part.Location.Y += down;
				part.Height = lineHeight - down;
			}
		}

		_cachedWidth = std::max(_cachedWidth, state.Pen.X);
		state.LineStart = _parts.size();
		state.LineDecorationStart = _decorations.size();
		state.RightEdge = LayoutState::NoIndex;
	}

	float FormattedTextBlock::GetLineHeight(std::size_t firstPart) const
	{
		float height = -1.0f;
		for (std::size_t i = firstPart; i < _parts.size(); i++) {
			height = std::max(height, _parts[i].Height);
		}
		return height;
	}

	void FormattedTextBlock::NextLine(LayoutState& state, bool keepRightEdge)
	{
		if (!keepRightEdge) {
			state.RightEdge = LayoutState::NoIndex;
		}
		const std::size_t firstPart = state.LineStart;
		FinishLine(state);
		float height = GetLineHeight(firstPart);
		if (height < 0.0f) {
			// An empty line is as high as the font at the current scale, without the line spacing.
			height = std::ceil(float(_font->GetLineHeight()) * state.Scale);
		}
		state.Pen = Vorn::Vector2f(0.0f, state.Pen.Y + height);
	}
}
