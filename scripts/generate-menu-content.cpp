// Makes the menus' shipped content from the menus' own table (Zelk2/UI/Menu/Core/MenuContent.h): the
// metadata "Metadata/UI/MainMenu.res", naming every sheet and sound of the table, and the sheets
// marked Drawn, painted here in true colour; and the gamepad glyphs, one frame each of one sheet,
// shaped by what the glyph table (GamepadGlyphs.txt) says each stands for and written as the game's own sprite sheets (the lead
// of its picture files and QOI chunks from the game's encoder, linked in). The sheets marked
// Converted come from the user's legacy data and are only named. The output is the same on every
// run, so the committed files can be checked against it.
//
// Usage: generate-menu-content <output folder>

#include "ContentSheetWriting.h"
#include "Zelk2/UI/Menu/Core/GamepadGlyphTables.h"
#include "Zelk2/UI/Menu/Core/MenuContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using ContentSheets::Picture;
using ContentSheets::smooth;
using Zelk2::UI::Menu::MenuSheet;
using Zelk2::UI::Menu::MenuSheetSource;
namespace MenuElement = Zelk2::UI::Menu::MenuElement;

namespace
{
	/** Distance from (px, py) to the segment (ax, ay)-(bx, by). */
	float segmentDistance(float px, float py, float ax, float ay, float bx, float by)
	{
		const float dx = bx - ax;
		const float dy = by - ay;
		const float t = std::clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy), 0.0f, 1.0f);
		const float ex = px - (ax + t * dx);
		const float ey = py - (ay + t * dy);
		return std::sqrt(ex * ex + ey * ey);
	}

	/** The title's icon: a warm disc with a dark rim and a light rhombus in it. */
	void drawLogo(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		const float cx = float(w) * 0.5f;
		const float cy = float(h) * 0.5f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float dx = float(x) + 0.5f - cx;
				const float dy = float(y) + 0.5f - cy;
				const float d = std::sqrt(dx * dx + dy * dy);
				const float disc = 1.0f - smooth(14.0f, 15.0f, d);
				if (disc <= 0.0f) {
					continue;
				}
				const float rim = smooth(11.5f, 12.5f, d);
				const float shade = 0.75f + 0.25f * (-dy / 15.0f);
				float r = 0.86f * shade, g = 0.52f * shade, b = 0.24f * shade;
				if (std::abs(dx) + std::abs(dy) < 7.0f) {
					r = 0.98f, g = 0.9f, b = 0.72f;
				}
				r = r * (1.0f - rim) + 0.22f * rim;
				g = g * (1.0f - rim) + 0.12f * rim;
				b = b * (1.0f - rim) + 0.08f * rim;
				p.set(x0 + x, y, r, g, b, disc);
			}
		}
	}

	/** Frame `frame` of the flakes: six, four, eight or three arms of white. */
	void drawSnowflake(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h, std::int32_t frame)
	{
		constexpr std::int32_t Arms[] = {6, 4, 8, 3};
		const std::int32_t arms = Arms[frame % 4];
		const float cx = float(w) * 0.5f;
		const float cy = float(h) * 0.5f;
		const float length = float(std::min(w, h)) * 0.5f - 0.5f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float px = float(x) + 0.5f;
				const float py = float(y) + 0.5f;
				float nearest = 1.0e9f;
				for (std::int32_t a = 0; a < arms; a++) {
					const float angle = 6.2831853f * float(a) / float(arms) + 0.3f * float(frame);
					nearest = std::min(nearest, segmentDistance(px, py, cx, cy, cx + length * std::cos(angle), cy + length * std::sin(angle)));
				}
				const float alpha = 1.0f - smooth(0.35f, 1.0f, nearest);
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, alpha);
				}
			}
		}
	}

	/** Frame 0 the panel's top edge, frame 1 its bottom edge: a light line fading out towards both ends, and its glow inward. */
	void drawPanelEdge(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h, bool bottom)
	{
		const float line = (bottom ? 1.5f : float(h) - 1.5f);
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float u = (float(x) + 0.5f) / float(w);
				const float ends = smooth(0.0f, 0.25f, u) * smooth(0.0f, 0.25f, 1.0f - u);
				const float d = std::abs(float(y) + 0.5f - line);
				const float alpha = ends * std::max(1.0f - smooth(0.4f, 1.2f, d), 0.25f * (1.0f - smooth(0.0f, float(h) - 2.0f, d)));
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 0.62f, 0.5f, 0.38f, alpha);
				}
			}
		}
	}

	/** Two joined strokes of white, `[inner, outer)` pixels from them fading out, at `opacity`. */
	void drawStrokes(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h, const float (&points)[6], float inner, float outer, float opacity)
	{
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float px = float(x) + 0.5f;
				const float py = float(y) + 0.5f;
				const float d = std::min(segmentDistance(px, py, points[0], points[1], points[2], points[3]),
					segmentDistance(px, py, points[2], points[3], points[4], points[5]));
				const float alpha = 1.0f - smooth(inner, outer, d);
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, alpha * opacity);
				}
			}
		}
	}

	/** White whose alpha fades out towards the sides and the top: drawn tinted, the panel's body. */
	void drawPanelBody(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float u = (float(x) + 0.5f) / float(w);
				const float v = (float(y) + 0.5f) / float(h);
				const float alpha = 0.72f * smooth(0.0f, 0.3f, u) * smooth(0.0f, 0.3f, 1.0f - u) * smooth(0.0f, 0.3f, v);
				p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, alpha);
			}
		}
	}

	/** A soft white ellipse filling the frame. */
	void drawGlow(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float dx = (float(x) + 0.5f) / float(w) * 2.0f - 1.0f;
				const float dy = (float(y) + 0.5f) / float(h) * 2.0f - 1.0f;
				const float d = std::sqrt(dx * dx + dy * dy);
				const float alpha = std::exp(-3.0f * d * d) * (1.0f - smooth(0.8f, 1.0f, d));
				p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, alpha);
			}
		}
	}

	/** The touch d-pad's preview: a white cross with a ring around it. */
	void drawTouchPad(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		const float c = float(w) * 0.5f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float dx = float(x) + 0.5f - c;
				const float dy = float(y) + 0.5f - c;
				const float d = std::sqrt(dx * dx + dy * dy);
				const float ring = (1.0f - smooth(1.0f, 2.0f, std::abs(d - (c - 3.0f))));
				const float arm = float(w) * 0.13f;
				const float cross = ((std::abs(dx) < arm && std::abs(dy) < c * 0.72f) || (std::abs(dy) < arm && std::abs(dx) < c * 0.72f)) ? 0.8f : 0.0f;
				const float alpha = std::max(ring, cross);
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, alpha);
				}
			}
		}
	}

	/** A touch button's preview: a white disc inside a ring, or only the ring for the small menu button. */
	void drawTouchButton(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h, bool ringOnly)
	{
		const float c = float(w) * 0.5f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float dx = float(x) + 0.5f - c;
				const float dy = float(y) + 0.5f - c;
				const float d = std::sqrt(dx * dx + dy * dy);
				const float ring = 1.0f - smooth(0.8f, 1.8f, std::abs(d - (c - 2.5f)));
				const float disc = (ringOnly ? 0.0f : 0.55f * (1.0f - smooth(c * 0.62f, c * 0.62f + 1.0f, d)));
				const float alpha = std::max(ring, disc);
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, alpha);
				}
			}
		}
	}

	/** What a glyph stands for, found in the glyph table: a button, an axis side, or nothing. */
	struct GlyphMeaning
	{
		/** 0 nothing, 1 button, 2 axis. */
		std::int32_t kind = 0;
		std::int32_t index = 0;
		std::int32_t style = 0;
		bool negative = false;
	};

	GlyphMeaning glyphMeaning(std::int32_t animation)
	{
		namespace T = Zelk2::UI::Menu::GamepadGlyphTables;
		for (std::int32_t style = 0; style < T::StyleCount; style++) {
			for (std::int32_t button = 0; button < T::ButtonCount; button++) {
				if (T::ButtonGlyphs[button][style] == animation) {
					return {1, button, style, false};
				}
			}
			for (std::int32_t axis = 0; axis < T::AxisCount; axis++) {
				if (T::AxisGlyphs[axis][style].Positive == animation) {
					return {2, axis, style, false};
				}
				if (T::AxisGlyphs[axis][style].Negative == animation) {
					return {2, axis, style, true};
				}
			}
		}
		return {};
	}

	/**
		One glyph in a frame of `size`: a body in the style's colour with a dark rim, shaped by what it
		stands for (round face buttons, pills for the small buttons, tabs for shoulders and triggers,
		a ring for sticks, a cross for the pad), and a light mark telling it from its neighbours.
	*/
	void drawGlyph(Picture& p, std::int32_t x0, std::int32_t size, std::int32_t animation)
	{
		constexpr float StyleColors[][3] = {
			{0.36f, 0.62f, 0.32f}, {0.3f, 0.42f, 0.74f}, {0.5f, 0.5f, 0.56f}, {0.34f, 0.36f, 0.42f}, {0.78f, 0.26f, 0.24f}, {0.56f, 0.5f, 0.72f},
		};
		const GlyphMeaning meaning = glyphMeaning(animation);
		const float* color = StyleColors[meaning.style];
		const float c = float(size) * 0.5f;
		// The body: a rounded box of half-size (hx, hy) and corner radius r.
		float hx = 8.0f, hy = 8.0f, r = 8.0f;
		// The mark: a point (mx, my) offset from the centre, or a cross for the pad.
		float mx = 0.0f, my = 0.0f;
		bool cross = false, ring = false;
		if (meaning.kind == 1) {
			switch (meaning.index) {
				case 0: my = 3.5f; break;
				case 1: mx = 3.5f; break;
				case 2: mx = -3.5f; break;
				case 3: my = -3.5f; break;
				case 4: hx = 8.0f, hy = 4.5f, r = 4.5f, mx = -3.0f; break;
				case 5: r = 8.0f, ring = true; break;
				case 6: hx = 8.0f, hy = 4.5f, r = 4.5f, mx = 3.0f; break;
				case 7: ring = true, mx = -1.5f; break;
				case 8: ring = true, mx = 1.5f; break;
				case 9: hx = 9.0f, hy = 5.0f, r = 2.5f, mx = -4.0f; break;
				case 10: hx = 9.0f, hy = 5.0f, r = 2.5f, mx = 4.0f; break;
				case 11: cross = true, my = -4.0f; break;
				case 12: cross = true, my = 4.0f; break;
				case 13: cross = true, mx = -4.0f; break;
				case 14: cross = true, mx = 4.0f; break;
				case 15: hx = 5.0f, hy = 5.0f, r = 1.5f; break;
				default: hx = 9.0f, hy = 6.0f, r = 2.0f; break;
			}
		} else if (meaning.kind == 2) {
			if (meaning.index < 4) {
				ring = true;
				const float side = (meaning.negative ? -3.5f : 3.5f);
				(meaning.index % 2 == 0 ? mx : my) = side;
				if (meaning.index >= 2 && !meaning.negative && mx == 0.0f && my == 0.0f) {
					my = 3.5f;
				}
			} else {
				hx = 6.0f, hy = 9.0f, r = 3.0f, mx = (meaning.index == 4 ? -2.0f : 2.0f), my = -4.0f;
			}
		}
		for (std::int32_t y = 0; y < size; y++) {
			for (std::int32_t x = 0; x < size; x++) {
				const float px = float(x) + 0.5f - c;
				const float py = float(y) + 0.5f - c;
				float body, inside;
				if (cross) {
					const float arm = std::min(std::max(std::abs(px) - 3.0f, std::abs(py) - 8.5f), std::max(std::abs(px) - 8.5f, std::abs(py) - 3.0f));
					body = 1.0f - smooth(-0.5f, 0.5f, arm);
					inside = 1.0f - smooth(-1.8f, -0.8f, arm);
				} else {
					const float qx = std::max(std::abs(px) - (hx - r), 0.0f);
					const float qy = std::max(std::abs(py) - (hy - r), 0.0f);
					const float edge = std::sqrt(qx * qx + qy * qy) - r;
					body = 1.0f - smooth(-0.5f, 0.5f, edge);
					inside = 1.0f - smooth(-1.8f, -0.8f, edge);
					if (ring) {
						inside *= smooth(3.0f, 4.0f, std::sqrt(px * px + py * py));
					}
				}
				if (body <= 0.0f) {
					continue;
				}
				const float mdx = px - mx;
				const float mdy = py - my;
				const float mark = (1.0f - smooth(1.2f, 2.2f, std::sqrt(mdx * mdx + mdy * mdy))) * (meaning.kind != 0 ? 1.0f : 0.0f);
				float red = 0.1f + (color[0] - 0.1f) * inside;
				float green = 0.1f + (color[1] - 0.1f) * inside;
				float blue = 0.12f + (color[2] - 0.12f) * inside;
				red += (0.96f - red) * mark;
				green += (0.94f - green) * mark;
				blue += (0.9f - blue) * mark;
				p.set(x0 + x, y, red, green, blue, body);
			}
		}
	}

	/** Every glyph of the menu table's ranges, in order. */
	std::vector<std::int32_t> glyphAnimations()
	{
		std::vector<std::int32_t> result;
		for (const Zelk2::UI::Menu::MenuGlyphRange& range : Zelk2::UI::Menu::MenuGlyphRanges) {
			for (std::int32_t animation = range.First; animation <= range.Last; animation++) {
				result.push_back(animation);
			}
		}
		return result;
	}

	bool writeGlyphSheet(const std::filesystem::path& folder)
	{
		const std::vector<std::int32_t> glyphs = glyphAnimations();
		const std::int32_t size = Zelk2::UI::Menu::MenuGlyphSize;
		Picture picture(size * std::int32_t(glyphs.size()), size);
		for (std::size_t i = 0; i < glyphs.size(); i++) {
			drawGlyph(picture, std::int32_t(i) * size, size, glyphs[i]);
		}
		return ContentSheets::writeSheet(folder / "Animations" / Zelk2::UI::Menu::MenuGlyphSheetPath, picture, size, size, std::int32_t(glyphs.size()));
	}

	/** A key board: a light rounded outline with three rows of keys. */
	void drawKeyboard(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const bool edge = (x == 0 || y == 0 || x == w - 1 || y == h - 1);
				const bool corner = ((x == 0 || x == w - 1) && (y == 0 || y == h - 1));
				const bool key = (x >= 2 && x < w - 2 && y >= 2 && y < h - 2 && (x % 3) != 1 && (y % 3) != 1);
				if (edge && !corner) {
					p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, 0.9f);
				} else if (key) {
					p.set(x0 + x, y, 1.0f, 1.0f, 1.0f, 0.7f);
				}
			}
		}
	}

	/** An "x" of dark red strokes. */
	void drawCross(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		const float size = float(std::min(w, h));
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float px = float(x) + 0.5f;
				const float py = float(y) + 0.5f;
				const float d = std::min(segmentDistance(px, py, 2.0f, 2.0f, size - 2.0f, size - 2.0f), segmentDistance(px, py, size - 2.0f, 2.0f, 2.0f, size - 2.0f));
				const float alpha = 1.0f - smooth(0.8f, 1.6f, d);
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 0.72f, 0.16f, 0.12f, alpha);
				}
			}
		}
	}

	/** A cut gem: a red rhombus, lighter towards its upper left facet. */
	void drawGem(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		const float cx = float(w) * 0.5f;
		const float cy = float(h) * 0.5f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float dx = float(x) + 0.5f - cx;
				const float dy = float(y) + 0.5f - cy;
				const float d = std::abs(dx) / (cx - 1.0f) + std::abs(dy) / (cy - 1.0f);
				const float alpha = 1.0f - smooth(0.92f, 1.0f, d);
				if (alpha <= 0.0f) {
					continue;
				}
				const float light = (dx < 0.0f && dy < 0.0f ? 0.35f : (dx >= 0.0f && dy >= 0.0f ? -0.2f : 0.0f));
				p.set(x0 + x, y, std::min(0.86f + light, 1.0f), 0.18f + std::max(light, 0.0f), 0.22f + std::max(light, 0.0f), alpha);
			}
		}
	}

	/** A clock face: a light ring with two hands. */
	void drawClock(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h)
	{
		const float cx = float(w) * 0.5f;
		const float cy = float(h) * 0.5f;
		const float radius = std::min(cx, cy) - 1.5f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float px = float(x) + 0.5f;
				const float py = float(y) + 0.5f;
				const float r = std::sqrt((px - cx) * (px - cx) + (py - cy) * (py - cy));
				const float ring = 1.0f - smooth(0.6f, 1.4f, std::abs(r - radius));
				const float hands = 1.0f - smooth(0.6f, 1.4f, std::min(segmentDistance(px, py, cx, cy, cx, cy - radius * 0.7f),
					segmentDistance(px, py, cx, cy, cx + radius * 0.5f, cy)));
				const float alpha = std::max(ring, hands);
				if (alpha > 0.0f) {
					p.set(x0 + x, y, 0.9f, 0.86f, 0.8f, alpha);
				}
			}
		}
	}

	/** Every frame of a drawn sheet, side by side; false for a state this generator does not draw. */
	bool paint(const MenuSheet& sheet, Picture& picture)
	{
		for (std::int32_t frame = 0; frame < sheet.FrameCount; frame++) {
			const std::int32_t x0 = frame * sheet.FrameWidth;
			const std::int32_t w = sheet.FrameWidth;
			const std::int32_t h = sheet.FrameHeight;
			switch (std::uint32_t(sheet.State)) {
				case std::uint32_t(MenuElement::Logo): drawLogo(picture, x0, w, h); break;
				case std::uint32_t(MenuElement::Snowflake): drawSnowflake(picture, x0, w, h, frame); break;
				case std::uint32_t(MenuElement::PanelEdges): drawPanelEdge(picture, x0, w, h, frame == 1); break;
				// A thick "<".
				case std::uint32_t(MenuElement::BackMarker): drawStrokes(picture, x0, w, h, {15.0f, 4.0f, 7.0f, 12.0f, 15.0f, 20.0f}, 1.6f, 2.6f, 0.9f); break;
				case std::uint32_t(MenuElement::PanelBody): drawPanelBody(picture, x0, w, h); break;
				case std::uint32_t(MenuElement::Glow): drawGlow(picture, x0, w, h); break;
				// A check mark.
				case std::uint32_t(MenuElement::CompletedMark): drawStrokes(picture, x0, w, h, {3.0f, 8.5f, 6.5f, 12.0f, 13.0f, 4.0f}, 1.0f, 1.8f, 1.0f); break;
				case std::uint32_t(MenuElement::ScreenKeyboard): drawKeyboard(picture, x0, w, h); break;
				case std::uint32_t(MenuElement::LastLifeMark): drawCross(picture, x0, w, h); break;
				case std::uint32_t(MenuElement::Gem): drawGem(picture, x0, w, h); break;
				case std::uint32_t(MenuElement::Clock): drawClock(picture, x0, w, h); break;
				case 130: drawTouchPad(picture, x0, w, h); break;
				case 131:
				case 132:
				case 133:
				case 134:
				case 135: drawTouchButton(picture, x0, w, h, false); break;
				case 136: drawTouchButton(picture, x0, w, h, true); break;
				default: return false;
			}
		}
		return true;
	}

	/** A true-colour sprite sheet of one row of frames, as the game reads it. */
	bool writeSheet(const std::filesystem::path& folder, const MenuSheet& sheet)
	{
		Picture picture(sheet.FrameWidth * sheet.FrameCount, sheet.FrameHeight);
		if (!paint(sheet, picture)) {
			std::fprintf(stderr, "No drawing for the sheet \"%s\"\n", sheet.Name);
			return false;
		}
		return ContentSheets::writeSheet(folder / "Animations" / sheet.Path, picture, sheet.FrameWidth, sheet.FrameHeight, sheet.FrameCount);
	}

	/** The metadata, in the table's order; the reader sorts the animations by name itself. */
	std::string metadataText()
	{
		std::string text = "{\n\t\"Animations\": {\n";
		const std::size_t count = std::size(Zelk2::UI::Menu::MenuSheets);
		for (std::size_t i = 0; i < count; i++) {
			const MenuSheet& sheet = Zelk2::UI::Menu::MenuSheets[i];
			text += "\t\t\"" + std::string(sheet.Name) + "\": { \"Path\": \"" + sheet.Path + "\", \"States\": [ " +
				std::to_string(std::uint32_t(sheet.State)) + " ] },\n";
		}
		const std::vector<std::int32_t> glyphs = glyphAnimations();
		for (std::size_t i = 0; i < glyphs.size(); i++) {
			text += "\t\t\"Glyph" + std::to_string(glyphs[i]) + "\": { \"Path\": \"" + Zelk2::UI::Menu::MenuGlyphSheetPath + "\", \"FrameOffset\": " +
				std::to_string(i) + ", \"FrameCount\": 1, \"States\": [ " + std::to_string(glyphs[i]) + " ] }" + (i + 1 < glyphs.size() ? ",\n" : "\n");
		}
		text += "\t},\n\t\"Sounds\": {\n\t\t\"" + std::string(Zelk2::UI::Menu::MenuSelectSound.data(), Zelk2::UI::Menu::MenuSelectSound.size()) +
			"\": { \"Paths\": [ ";
		bool first = true;
		for (const char* sample : Zelk2::UI::Menu::MenuSelectSamples) {
			text += (first ? "\"" : ", \"") + std::string(sample) + "\"";
			first = false;
		}
		text += " ] }\n\t}\n}\n";
		return text;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: %s <output folder>\n", argc > 0 ? argv[0] : "generate-menu-content");
		return 2;
	}
	const std::filesystem::path folder = argv[1];
	bool written = true;
	for (const MenuSheet& sheet : Zelk2::UI::Menu::MenuSheets) {
		if (sheet.Source == MenuSheetSource::Drawn) {
			written = writeSheet(folder, sheet) && written;
		}
	}
	written = writeGlyphSheet(folder) && written;
	const std::string metadata = metadataText();
	const std::string path = std::string(Zelk2::UI::Menu::MenuMetadataPath.data(), Zelk2::UI::Menu::MenuMetadataPath.size()) + ".res";
	written = ContentSheets::writeFile(folder / "Metadata" / path, metadata.data(), metadata.size()) && written;
	return (written ? 0 : 1);
}
