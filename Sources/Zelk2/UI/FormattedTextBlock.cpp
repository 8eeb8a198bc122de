#include "Zelk2/UI/FormattedTextBlock.h"

#include "Shared/Base/Utf8.h"
#include "Zelk2/UI/Font.h"

#include <algorithm>
#include <cmath>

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
		const std::uint16_t flags = std::uint16_t(value ? (_flags | MultiLine) : (_flags & ~MultiLine));
		if (flags != _flags) {
			_flags = flags;
			Invalidate();
		}
	}

	void FormattedTextBlock::SetWrapping(bool value)
	{
		const std::uint16_t flags = std::uint16_t(value ? (_flags | Wrapping) : (_flags & ~Wrapping));
		if (flags != _flags) {
			_flags = flags;
			Invalidate();
		}
	}

	std::int32_t FormattedTextBlock::GetHeight() const noexcept
	{
		if (_parts.empty()) {
			return 0;
		}
		const Part& last = _parts.back();
		return std::int32_t(last.Location.Y + last.Height);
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

	Vorn::Vector2f FormattedTextBlock::MeasureRun(StringView text, float scale, float charSpacing) const
	{
		if (_font == nullptr || _font->GetLineHeight() <= 0 || text.empty()) {
			return Vorn::Vector2f(0.0f, 0.0f);
		}
		float width = 0.0f;
		std::size_t position = 0;
		while (position < text.size()) {
			const auto decoded = Haxel::Utf8::NextChar(text.data(), text.size(), position);
			const std::uint32_t codePoint = (decoded.first == Haxel::Utf8::InvalidCodePoint ? 0 : std::uint32_t(decoded.first));
			width += float(_font->AdvanceOf(codePoint)) * charSpacing * scale;
			position = decoded.second;
		}
		return Vorn::Vector2f(std::ceil(width), std::ceil(float(_font->GetLineHeight()) * scale));
	}

	void FormattedTextBlock::Recalculate()
	{
		_flags = std::uint16_t(_flags & ~Ellipsized);
		_cachedWidth = 0.0f;
		Invalidate();
		if (_text.empty()) {
			return;
		}

		const StringView text = _text;
		Vorn::Colorf color = _defaultColor;
		float scale = _defaultScale;
		float charSpacing = _defaultCharSpacing;
		std::int32_t animation = 0;
		Vorn::Vector2f pen(0.0f, 0.0f);
		std::size_t lineStart = 0;
		float lineHeight = 0.0f;

		auto finishLine = [&]() {
			const float lineWidth = pen.X;
			_cachedWidth = std::max(_cachedWidth, lineWidth);
			const float shift = (_alignment == Alignment::Center ? std::round((_proposedWidth - lineWidth) * 0.5f)
									: (_alignment == Alignment::Right ? _proposedWidth - lineWidth : 0.0f));
			for (std::size_t i = lineStart; i < _parts.size(); i++) {
				_parts[i].Location.X += shift;
			}
			if (lineHeight <= 0.0f && _font != nullptr) {
				lineHeight = std::ceil(float(_font->GetLineHeight()) * scale);
			}
			pen = Vorn::Vector2f(0.0f, pen.Y + lineHeight);
			lineStart = _parts.size();
			lineHeight = 0.0f;
		};

		std::size_t position = 0;
		while (position < text.size()) {
			const char c = text[position];
			if (c == '\n') {
				finishLine();
				if ((_flags & MultiLine) == 0) {
					return;
				}
				position++;
				continue;
			}
			if (c == '\f' && position + 1 < text.size() && text[position + 1] == '[') {
				const StringView rest = text.exceptPrefix(position + 2);
				const StringView found = rest.find(']');
				if (found.data() == nullptr) {
					break;
				}
				const char* close = found.data();
				const StringView body = rest.prefix(std::size_t(close - rest.data()));
				if (body.size() == 9 && body.hasPrefix("c:#")) {
					const std::uint32_t rgb = parseNumber(body.exceptPrefix(3), 16);
					color = Vorn::Colorf(float((rgb >> 16) & 0xFF) / 255.0f, float((rgb >> 8) & 0xFF) / 255.0f, float(rgb & 0xFF) / 255.0f, 1.0f);
				} else if (body == "/c") {
					color = _defaultColor;
				} else if (body.hasPrefix("h:") && allDigits(body.exceptPrefix(2))) {
					scale = float(parseNumber(body.exceptPrefix(2), 10)) * _defaultScale * 0.01f;
				} else if (body == "/h") {
					scale = _defaultScale;
				} else if (body.hasPrefix("w:") && allDigits(body.exceptPrefix(2))) {
					charSpacing = float(parseNumber(body.exceptPrefix(2), 10)) * _defaultCharSpacing * 0.01f;
				} else if (body == "/w") {
					charSpacing = _defaultCharSpacing;
				} else if (body == "j") {
					animation++;
				} else if (body == "/j") {
					animation = std::max(animation - 1, 0);
				}
				position += 2 + body.size() + 1;
				continue;
			}
			// A run up to the next line feed or tag.
			std::size_t end = position;
			while (end < text.size() && text[end] != '\n' && !(text[end] == '\f' && end + 1 < text.size() && text[end + 1] == '[')) {
				end++;
			}
			StringView run = text.slice(position, end);
			if (!run.empty() && run[run.size() - 1] == '\r') {
				run = run.prefix(run.size() - 1);
			}
			std::size_t runStart = position;
			while (!run.empty()) {
				std::size_t length = run.size();
				Vorn::Vector2f size = MeasureRun(run, scale, charSpacing);
				bool wrapped = false;
				if ((_flags & (MultiLine | Wrapping)) == (MultiLine | Wrapping) && pen.X + size.X > _proposedWidth) {
					// Words that fit stay on this line; the rest starts the next one (a word wider than a whole line stays whole).
					std::size_t cut = 0;
					for (std::size_t i = 1; i < run.size(); i++) {
						if (run[i] == ' ' && pen.X + MeasureRun(run.prefix(i), scale, charSpacing).X <= _proposedWidth) {
							cut = i;
						}
					}
					if (cut > 0 || pen.X > 0.0f) {
						length = cut;
						size = MeasureRun(run.prefix(length), scale, charSpacing);
						wrapped = true;
					}
				}
				if (length > 0) {
					Part part;
					part.Offset = std::uint32_t(runStart);
					part.Length = std::uint32_t(length);
					part.Location = pen;
					part.Height = _defaultLineSpacing * size.Y;
					part.Color = color;
					part.Scale = scale;
					part.CharSpacing = charSpacing;
					part.Animated = (animation > 0);
					_parts.push_back(part);
					pen.X += size.X;
					lineHeight = std::max(lineHeight, part.Height);
				}
				if (!wrapped) {
					break;
				}
				finishLine();
				std::size_t skip = length;
				while (skip < run.size() && run[skip] == ' ') {
					skip++;
				}
				run = run.exceptPrefix(skip);
				runStart += skip;
			}
			position = end;
		}
		finishLine();
	}
}
