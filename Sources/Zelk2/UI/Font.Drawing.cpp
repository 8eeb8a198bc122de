#include "Zelk2/UI/Font.h"

#include "Shared/Base/Utf8.h"
#include "Vorn/Graphics/Shader.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/Primitives/Vector4.h"
#include "Zelk2/ContentResolver/ContentResolver.h"
#include "Zelk2/UI/Canvas.h"

#include <algorithm>
#include <cmath>
#include <numbers>

using Haxel::Containers::StringView;
using Vorn::Colorf;

namespace Zelk2::UI
{
	namespace
	{
		constexpr char TagStart = '\f';
		/** Lines whose widths the anchoring remembers; a seventeenth line shares the first one's slot. */
		constexpr std::int32_t LineWidthSlots = 16;

		/** The rainbow of Font::RandomColor, one colour per character in turn. */
		constexpr Colorf RainbowColors[9] = {
			{0.40f, 0.55f, 0.85f},
			{0.70f, 0.45f, 0.42f},
			{0.58f, 0.48f, 0.38f},
			{0.25f, 0.45f, 0.30f},
			{0.70f, 0.42f, 0.70f},
			{0.44f, 0.44f, 0.80f},
			{0.54f, 0.54f, 0.54f},
			{0.62f, 0.44f, 0.34f},
			{0.56f, 0.50f, 0.42f},
		};

		enum class ColorMode
		{
			/** Atlas colours, colour tags apply. */
			Default,
			/** The rainbow; colour tags ignored. */
			Random,
			/** Black; colour tags ignored. */
			Shadow,
			/** The given colour. */
			Tint,
		};

		ColorMode colorModeOf(const Colorf& color)
		{
			if (color.R == Font::DefaultColor.R && color.G == Font::DefaultColor.G && color.B == Font::DefaultColor.B) {
				return ColorMode::Default;
			}
			if (color.R == Font::RandomColor.R && color.G == Font::RandomColor.G && color.B == Font::RandomColor.B) {
				return ColorMode::Random;
			}
			if (color.R == 0.0f && color.G == 0.0f && color.B == 0.0f) {
				return ColorMode::Shadow;
			}
			return ColorMode::Tint;
		}

		float clamp01(float value)
		{
			return (value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value));
		}

		/** sin(2πk/256): the wave of the characters reads it instead of calling the sine. */
		const float* sineTable()
		{
			static const auto table = []() {
				struct Table
				{
					float values[256];
				} result;
				for (std::int32_t k = 0; k < 256; k++) {
					result.values[k] = float(std::sin(2.0 * std::numbers::pi * double(k) / 256.0));
				}
				return result;
			}();
			return table.values;
		}

		/** Rounded to the nearest whole pixel, halves away from zero (std::round, without its library call). */
		float roundHalfAway(float value)
		{
			if (!(std::abs(value) < 1.0e9f)) {
				return value;
			}
			const std::int32_t whole = std::int32_t(value);
			const float fraction = value - float(whole);
			// Without branches: the fraction of a scaled glyph's place is anything, so they would be mispredicted.
			return float(whole + std::int32_t(fraction >= 0.5f) - std::int32_t(fraction <= -0.5f));
		}

		/** The code point at `position` and the position after it; ASCII and well-formed two-byte sequences without a call. */
		inline std::size_t decodeAt(const char* data, std::size_t size, std::size_t position, char32_t& codePoint)
		{
			const unsigned char byte = static_cast<unsigned char>(data[position]);
			if (byte < 0x80) {
				codePoint = byte;
				return position + 1;
			}
			if (byte >= 0xC2 && byte < 0xE0 && position + 1 < size) {
				const unsigned char next = static_cast<unsigned char>(data[position + 1]);
				if ((next & 0xC0) == 0x80) {
					codePoint = char32_t((byte & 0x1Fu) << 6 | (next & 0x3Fu));
					return position + 2;
				}
			}
			const auto decoded = Haxel::Utf8::NextChar(data, size, position);
			codePoint = decoded.first;
			return decoded.second;
		}

		/** The leading digits of `text` in `base` (at most 8 of them); false when there are none. */
		bool parseNumber(StringView text, std::uint32_t base, std::uint32_t& value)
		{
			value = 0;
			std::size_t i = 0;
			for (; i < text.size() && i < 8; i++) {
				const char c = text[i];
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
			return i > 0;
		}

		/** Where what the "\f" at `position` hides ends: the byte after the next "]"; 0 when none follows. */
		std::size_t tagEnd(StringView text, std::size_t position)
		{
			for (std::size_t i = position + 1; i < text.size(); i++) {
				if (text[i] == ']') {
					return i + 1;
				}
			}
			return 0;
		}

		/** The width tags change the spacing of what follows; both the measuring and the drawing read them alike. */
		void applySpacingTag(StringView body, float defaultSpacing, float& spacing)
		{
			std::uint32_t value;
			if (body.hasPrefix("w:")) {
				if (parseNumber(body.exceptPrefix(2), 10, value)) {
					spacing = float(value) / 100.0f;
				}
			} else if (body == StringView("/w")) {
				spacing = defaultSpacing;
			}
		}

		/**
			Walks `text` as measuring does and calls `lineEnd(line, width)` at the end of each line.
			Width tags change the spacing only when `readsWidthTags` (the drawing's measuring pass, so
			that aligned lines land where they are drawn); every other tag is skipped, and a lone "\f"
			hides the character after it. Returns the number of lines.
		*/
		template<class LineEnd>
		std::int32_t measureLines(const Font& font, StringView text, float scale, float charSpacing, bool readsWidthTags, LineEnd&& lineEnd)
		{
			const char* data = text.data();
			const std::size_t size = text.size();
			float spacing = charSpacing;
			float lineWidth = 0.0f;
			// The advances of a run under one spacing add up as whole font pixels and are scaled
			// once, when the run ends: a chain of integer additions instead of floating-point ones.
			std::int64_t runUnits = 0;
			std::int32_t line = 0;
			std::size_t position = 0;
			float factor = scale * spacing;
			while (position < size) {
				const unsigned char byte = static_cast<unsigned char>(data[position]);
				if (byte >= 0x20 && byte < 0x80) {
					runUnits += font.AdvanceOf(byte);
					position++;
					continue;
				}
				char32_t codePoint;
				position = decodeAt(data, size, position, codePoint);
				if (codePoint == '\n') {
					lineEnd(line, lineWidth + float(runUnits) * factor);
					lineWidth = 0.0f;
					runUnits = 0;
					line++;
					continue;
				}
				if (codePoint == char32_t(TagStart)) {
					if (position < size && data[position] == '[') {
						const std::size_t end = tagEnd(text, position - 1);
						if (end == 0) {
							break;
						}
						if (readsWidthTags) {
							lineWidth += float(runUnits) * factor;
							runUnits = 0;
							applySpacingTag(text.slice(position + 1, end - 1), charSpacing, spacing);
							factor = scale * spacing;
						}
						position = end;
					} else if (position < size) {
						position = Haxel::Utf8::NextChar(data, size, position).second;
					}
					continue;
				}
				runUnits += font.AdvanceOf(std::uint32_t(codePoint));
			}
			lineEnd(line, lineWidth + float(runUnits) * factor);
			return line + 1;
		}
	}

	Vorn::Vector2f Font::MeasureString(StringView text, float scale, float charSpacing, float lineSpacing) const
	{
		if (text.empty() || _lineHeight <= 0) {
			return {};
		}
		const float lineStep = float(_lineHeight) * scale * lineSpacing;
		float maxWidth = 0.0f;
		float extraHeight = 0.0f;
		measureLines(*this, text, scale, charSpacing, false, [&](std::int32_t line, float width) {
			maxWidth = std::max(maxWidth, width);
			if (line > 0) {
				extraHeight += lineStep;
			}
		});
		return {std::ceil(maxWidth), std::ceil(lineStep + extraHeight)};
	}

	void Font::DrawString(Canvas* canvas, StringView text, std::int32_t& charOffset, float x, float y, std::uint16_t z, Alignment alignment,
		Colorf color, float scale, float angleOffset, float varianceX, float varianceY, float speed, float charSpacing, float lineSpacing) const
	{
		if (canvas == nullptr || text.empty() || _lineHeight <= 0) {
			return;
		}
		const char* data = text.data();
		const std::size_t size = text.size();
		const float phase = speed * canvas->AnimTime * 16.0f;
		const float lineStep = float(_lineHeight) * scale * lineSpacing;

		// The measuring pass reads the width tags as the drawing does, so that centred and
		// right-aligned lines land where they are drawn.
		float lineWidths[LineWidthSlots] = {};
		float blockWidth = 0.0f;
		float blockHeight = 0.0f;
		if (alignment != Alignment::TopLeft) {
			const std::int32_t lines = measureLines(*this, text, scale, charSpacing, true, [&](std::int32_t line, float width) {
				lineWidths[line % LineWidthSlots] = width;
				blockWidth = std::max(blockWidth, width);
			});
			blockHeight = lineStep * float(lines);
		}

		const Alignment horizontal = HorizontalPart(alignment);
		float blockLeft = x;
		if (horizontal == Alignment::Center) {
			blockLeft = x - blockWidth * 0.5f;
		} else if (horizontal == Alignment::Right) {
			blockLeft = x - blockWidth;
		}
		const Alignment vertical = VerticalPart(alignment);
		if (vertical == Alignment::Center) {
			y -= blockHeight * 0.5f;
		} else if (vertical == Alignment::Bottom) {
			y -= blockHeight;
		}
		auto lineStart = [&](std::int32_t line) {
			const float width = lineWidths[line % LineWidthSlots];
			if (horizontal == Alignment::Center) {
				return blockLeft + (blockWidth - width) * 0.5f;
			}
			if (horizontal == Alignment::Right) {
				return blockLeft + (blockWidth - width);
			}
			return blockLeft;
		};

		const ColorMode mode = colorModeOf(color);
		const float baseAlpha = (mode == ColorMode::Default ? color.A : std::min(1.0f, 2.0f * color.A));
		Vorn::Shader* const tintProgram = ContentResolver::Get().GetPrecompiledShader(Rendering::PrecompiledShader::Colorized);
		Vorn::Shader* program = nullptr;
		Colorf current = color;
		switch (mode) {
			case ColorMode::Default: current = Colorf(1.0f, 1.0f, 1.0f, clamp01(color.A)); break;
			case ColorMode::Random: current.A = clamp01(color.A); [[fallthrough]];
			default: program = tintProgram; break;
		}
		const bool tagsColor = (mode == ColorMode::Default || mode == ColorMode::Tint);

		const Vorn::Texture* atlas = _texture.get();
		const float texelWidth = 1.0f / float(_atlasWidth > 0 ? _atlasWidth : 1);
		const float texelHeight = 1.0f / float(_atlasHeight > 0 ? _atlasHeight : 1);
		const bool clips = (canvas->ClipRect.W > 0.0f && canvas->ClipRect.H > 0.0f);
		const float* sine = sineTable();
		const bool cull = (canvas->ViewSize.X > 0 && canvas->ViewSize.Y > 0);
		const float drawScale = canvas->DrawScale;
		const Vorn::Vector2f drawOffset = canvas->DrawOffset;
		const Colorf drawColor = canvas->DrawColor;
		// What every glyph of the call shares, taken once: the drawing may not change the canvas's view.
		const float s = scale * drawScale;
		const float viewWidth = float(canvas->ViewSize.X);
		const float viewHeight = float(canvas->ViewSize.Y);
		const float mx = (angleOffset > 0.0f ? std::abs(varianceX) * s + 1.0f : 1.0f);
		const float my = (angleOffset > 0.0f ? std::abs(varianceY) * s + 1.0f : 1.0f);
		// The colour as drawn, made again only where the current colour changes.
		Colorf drawn = current * drawColor;
		// Glyph batches of the call by (layer parity, tinted or not); looked up once each.
		std::int32_t batchCache[4] = {-1, -1, -1, -1};

		float spacing = charSpacing;
		std::int32_t line = 0;
		float penX = lineStart(0);
		std::size_t position = 0;
		while (position < size) {
			char32_t codePoint;
			const std::size_t next = decodeAt(data, size, position, codePoint);
			position = next;
			if (codePoint == '\n') {
				line++;
				penX = lineStart(line);
				y += lineStep;
				continue;
			}
			if (codePoint == char32_t(TagStart)) {
				const bool isTag = (position < size && data[position] == '[');
				const std::size_t end = tagEnd(text, position - 1);
				if (end == 0) {
					// Nothing after an unclosed tag can be told apart from the tag itself.
					break;
				}
				position = end;
				if (!isTag) {
					continue;
				}
				const StringView body = text.slice(next + 1, end - 1);
				if (body.hasPrefix("c:#")) {
					std::uint32_t value;
					if (tagsColor && parseNumber(body.exceptPrefix(3), 16, value)) {
						current = Colorf(float((value >> 16) & 0xFF) / 255.0f, float((value >> 8) & 0xFF) / 255.0f, float(value & 0xFF) / 255.0f,
							clamp01(baseAlpha * 0.5f));
						drawn = current * drawColor;
						program = tintProgram;
					}
				} else if (body == StringView("/c")) {
					if (tagsColor) {
						current = Colorf(1.0f, 1.0f, 1.0f, clamp01(baseAlpha));
						drawn = current * drawColor;
						program = nullptr;
					}
				} else {
					applySpacingTag(body, charSpacing, spacing);
				}
				continue;
			}

			const Glyph& glyph = GetGlyph(std::uint32_t(codePoint));
			if (glyph.Advance == 0) {
				continue;
			}
			if (glyph.Width != 0 && glyph.Height != 0) {
				if (mode == ColorMode::Random) {
					const Colorf& rainbow = RainbowColors[std::uint32_t(charOffset) % 9u];
					current = Colorf(rainbow.R, rainbow.G, rainbow.B, clamp01(color.A));
					drawn = current * drawColor;
				}
				float sx = (penX + float(glyph.OffsetX) * scale) * drawScale + drawOffset.X;
				float sy = (y + float(glyph.OffsetY) * scale) * drawScale + drawOffset.Y;
				const float width = float(glyph.Width) * s;
				const float height = float(glyph.Height) * s;
				bool visible = true;
				if (cull) {
					visible = !(width + sx + mx < 0.0f || height + sy + my < 0.0f || viewWidth < sx - mx || viewHeight < sy - my);
				}
				if (visible) {
					if (angleOffset > 0.0f) {
						float angle = (float(charOffset) + phase) * angleOffset * std::numbers::pi_v<float>;
						if (speed > 0.0f && (charOffset & 1) != 0) {
							angle = -angle;
						}
						const float turns = angle * (256.0f / (2.0f * std::numbers::pi_v<float>));
						// Far outside any sensible wave the phase is meaningless; it is only kept in range.
						const std::int64_t k = (std::isfinite(turns) && std::abs(turns) < 9.0e15f ? std::int64_t(turns) : 0) & 255;
						sx += varianceX * sine[(k + 64) & 255] * s;
						sy += varianceY * sine[k] * s;
					}
					Vorn::Vector2f pos(roundHalfAway(sx), roundHalfAway(sy));
					Vorn::Vector2f quad(width, height);
					Vorn::Vector4f texRect(float(glyph.Width) * texelWidth, float(glyph.X) * texelWidth, float(glyph.Height) * texelHeight,
						float(glyph.Y) * texelHeight);
					if (!clips || canvas->ClipQuad(pos, quad, &texRect)) {
						// Neighbouring characters alternate between two layers; layer 0 has none below it.
						const std::uint32_t parity = std::uint32_t(charOffset) & 1u;
						const std::uint16_t layer = std::uint16_t(z >= parity ? z - parity : 0);
						std::int32_t& batch = batchCache[parity + (program != nullptr ? 2 : 0)];
						if (batch < 0) {
							batch = canvas->AcquireGlyphBatch(atlas, program, layer);
						}
						canvas->DrawGlyph(batch, program, pos, quad, texRect, drawn, std::uint32_t(size - position));
					}
				}
			}
			penX += float(std::int32_t(glyph.Advance) + _spacing) * scale * spacing;
			charOffset++;
		}

		charOffset++;
		canvas->FinishGlyphBatches();
	}
}
