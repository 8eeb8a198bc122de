// Makes the HUD's shipped content from its own table (Zelk2/UI/HUDContent.h): the metadata
// "Metadata/UI/HUD.res" naming every sheet, converted or drawn, and the sheets marked Drawn, painted
// here in true colour and written as the game's own sprite sheets (ContentSheetWriting.h). The
// converted sheets (hearts, character and weapon icons, the boss bar) are written by the conversion
// of the user's legacy data into the cache; without them those elements are simply not drawn. The
// output is the same on every run.
//
// Usage: generate-hud-content <output folder>

#include "ContentSheetWriting.h"
#include "Zelk2/UI/HUDContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>

using ContentSheets::Picture;
using ContentSheets::smooth;
using Zelk2::UI::HudSheet;
using Zelk2::UI::HudSheetSource;

namespace
{
	constexpr float Pi = 3.14159265f;

	struct Rgb
	{
		float r, g, b;
	};

	/** Paints pixel (x, y) of frame origin x0 with `cover` of `c`, over what is there. */
	void blend(Picture& p, std::int32_t x, std::int32_t y, Rgb c, float cover)
	{
		if (cover <= 0.0f || x < 0 || y < 0 || x >= p.width || y >= p.height) {
			return;
		}
		const std::uint32_t old = p.pixels[std::size_t(y) * std::size_t(p.width) + std::size_t(x)];
		const float oa = float(old >> 24) / 255.0f;
		const float a = cover + oa * (1.0f - cover);
		auto channel = [&](std::uint32_t shift, float value) {
			const float o = float((old >> shift) & 0xFF) / 255.0f;
			return (a > 0.0f ? (value * cover + o * oa * (1.0f - cover)) / a : 0.0f);
		};
		p.set(x, y, channel(0, c.r), channel(8, c.g), channel(16, c.b), a);
	}

	/** A signed-distance shape painted over a frame: inside where `distance` is negative, with a dark rim. */
	template<class Distance>
	void paintShape(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h, Rgb fill, float alpha, Distance distance, float rim = 1.0f)
	{
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float d = distance(float(x) + 0.5f, float(y) + 0.5f);
				const float cover = 1.0f - smooth(-0.5f, 0.5f, d);
				if (cover <= 0.0f) {
					continue;
				}
				const float edge = (rim > 0.0f ? smooth(-rim - 0.5f, -rim + 0.5f, d) : 0.0f);
				const Rgb c{fill.r * (1.0f - edge) + 0.08f * edge, fill.g * (1.0f - edge) + 0.06f * edge, fill.b * (1.0f - edge) + 0.05f * edge};
				blend(p, x0 + x, y, c, cover * alpha);
			}
		}
	}

	float circle(float px, float py, float cx, float cy, float r)
	{
		return std::hypot(px - cx, py - cy) - r;
	}

	float box(float px, float py, float cx, float cy, float hw, float hh)
	{
		const float dx = std::abs(px - cx) - hw;
		const float dy = std::abs(py - cy) - hh;
		return std::max(dx, dy);
	}

	/** A round touch button with a symbol shaped by `symbol` (a distance inside the disc). */
	template<class Symbol>
	void touchButton(Picture& p, std::int32_t w, std::int32_t h, Symbol symbol)
	{
		const float c = float(w) * 0.5f;
		paintShape(p, 0, w, h, Rgb{0.2f, 0.22f, 0.28f}, 0.45f, [&](float x, float y) { return circle(x, y, c, float(h) * 0.5f, c - 1.5f); }, 1.5f);
		paintShape(p, 0, w, h, Rgb{0.92f, 0.92f, 0.95f}, 0.85f, [&](float x, float y) { return symbol(x - c, y - float(h) * 0.5f); }, 0.0f);
	}

	void paint(Picture& p, const HudSheet& sheet)
	{
		const std::int32_t w = sheet.FrameWidth;
		const std::int32_t h = sheet.FrameHeight;
		const std::string path = sheet.Path;
		if (path == "UI/hud_blaster.aura") {
			// A small gun facing right: barrel, body and grip.
			paintShape(p, 0, w, h, Rgb{0.62f, 0.66f, 0.72f}, 1.0f, [&](float x, float y) {
				return std::min({box(x, y, 12.0f, 4.0f, 7.0f, 2.0f), box(x, y, 7.0f, 6.0f, 5.0f, 3.0f), box(x, y, 5.0f, 9.5f, 2.0f, 2.5f)});
			});
		} else if (path == "UI/hud_thunderbolt.aura") {
			// A lightning bolt: two slanted bars meeting in the middle.
			paintShape(p, 0, w, h, Rgb{0.98f, 0.86f, 0.3f}, 1.0f, [&](float x, float y) {
				const float upper = std::abs((x - 11.0f) + (y - 3.0f) * 0.6f) - 2.2f;
				const float lower = std::abs((x - 7.0f) + (y - 12.0f) * 0.6f) - 2.2f;
				return (y < 8.5f ? std::max(upper, std::abs(y - 4.5f) - 4.0f) : std::max(lower, std::abs(y - 11.5f) - 3.5f));
			});
		} else if (path == "UI/hud_toaster_water.aura") {
			// The flame thrower's nozzle with a bubble: what fires under water.
			paintShape(p, 0, w, h, Rgb{0.7f, 0.5f, 0.4f}, 1.0f, [&](float x, float y) { return std::min(box(x, y, 8.0f, 8.0f, 6.0f, 3.0f), box(x, y, 15.0f, 8.0f, 2.0f, 1.5f)); });
			paintShape(p, 0, w, h, Rgb{0.6f, 0.8f, 1.0f}, 0.8f, [&](float x, float y) { return std::abs(circle(x, y, 14.0f, 3.5f, 2.5f)) - 0.6f; }, 0.0f);
		} else if (path == "UI/hud_gems.aura") {
			static constexpr Rgb Colors[] = {{0.9f, 0.2f, 0.25f}, {0.25f, 0.85f, 0.35f}, {0.3f, 0.5f, 0.95f}, {0.75f, 0.35f, 0.9f}};
			for (std::int32_t f = 0; f < sheet.FrameCount; f++) {
				// A cut stone: a diamond whose top is flat.
				paintShape(p, f * w, w, h, Colors[f & 3], 1.0f, [&](float x, float y) {
					const float diamond = std::abs(x - 8.0f) + std::abs(y - 8.0f) * 0.9f - 7.0f;
					return std::max(diamond, 3.0f - y);
				});
			}
		} else if (path == "UI/hud_coin.aura") {
			paintShape(p, 0, w, h, Rgb{0.98f, 0.8f, 0.25f}, 1.0f, [&](float x, float y) { return circle(x, y, 8.0f, 8.0f, 6.5f); });
			paintShape(p, 0, w, h, Rgb{0.85f, 0.62f, 0.12f}, 1.0f, [&](float x, float y) { return box(x, y, 8.0f, 8.0f, 1.2f, 3.5f); }, 0.0f);
		} else if (path == "UI/hud_score.aura") {
			// A five-pointed star.
			paintShape(p, 0, w, h, Rgb{0.98f, 0.85f, 0.35f}, 1.0f, [&](float x, float y) {
				const float dx = x - 5.0f, dy = y - 5.2f;
				const float angle = std::atan2(dy, dx) + Pi / 2.0f;
				const float k = std::cos(std::fmod(std::abs(angle) + Pi / 5.0f, 2.0f * Pi / 5.0f) - Pi / 5.0f);
				return std::hypot(dx, dy) - (2.2f + 2.4f * (k - std::cos(Pi / 5.0f)) / (1.0f - std::cos(Pi / 5.0f)));
			});
		} else if (path == "UI/hud_health_bar.aura") {
			// 0 unused, 1 the head, 2 a link, 3 the tail link, 4 unused, 5 the end.
			for (std::int32_t f = 0; f < sheet.FrameCount; f++) {
				const Rgb red{0.88f, 0.22f, 0.24f};
				switch (f) {
					case 1: paintShape(p, f * w, w, h, red, 1.0f, [&](float x, float y) { return circle(x, y, 7.0f, 7.0f, 5.5f); }); break;
					case 2: paintShape(p, f * w, w, h, red, 1.0f, [&](float x, float y) { return circle(x, y, 7.0f, 7.0f, 4.0f); }); break;
					case 3: paintShape(p, f * w, w, h, red, 1.0f, [&](float x, float y) { return circle(x, y, 7.0f, 7.0f, 3.2f); }); break;
					case 5: paintShape(p, f * w, w, h, red, 1.0f, [&](float x, float y) { return std::abs(x - 4.0f) * 0.8f + std::abs(y - 7.0f) - 4.5f; }); break;
					default: break;
				}
			}
		} else if (path == "UI/hud_timer.aura") {
			// A clock face with two hands.
			paintShape(p, 0, w, h, Rgb{0.9f, 0.92f, 0.95f}, 1.0f, [&](float x, float y) { return circle(x, y, 10.0f, 10.0f, 8.0f); }, 1.5f);
			paintShape(p, 0, w, h, Rgb{0.15f, 0.15f, 0.2f}, 1.0f,
				[&](float x, float y) { return std::min(box(x, y, 10.0f, 7.0f, 0.8f, 3.5f), box(x, y, 12.5f, 10.0f, 2.5f, 0.8f)); }, 0.0f);
		} else if (path == "UI/hud_wheel.aura") {
			// Along u the arcs' texture: fading in and out at both ends, full in the middle.
			for (std::int32_t y = 0; y < h; y++) {
				for (std::int32_t x = 0; x < w; x++) {
					const float u = (float(x) + 0.5f) / float(w);
					const float alpha = smooth(0.0f, 0.15f, u) * (1.0f - smooth(0.85f, 1.0f, u));
					p.set(x, y, 1.0f, 1.0f, 1.0f, 0.4f + 0.6f * alpha);
				}
			}
		} else if (path == "UI/hud_wheel_pointer.aura") {
			// An arrow head pointing right (angle 0), away from the wheel's centre.
			paintShape(p, 0, w, h, Rgb{1.0f, 0.9f, 0.7f}, 0.9f, [&](float x, float y) {
				const float dx = x - 20.0f, dy = y - 20.0f;
				return std::max({std::abs(dy) - (36.0f - x) * 0.35f, 26.0f - x, x - 36.0f}) + 0.0f * dx;
			});
		} else if (path == "UI/hud_wheel_glow.aura") {
			for (std::int32_t y = 0; y < h; y++) {
				for (std::int32_t x = 0; x < w; x++) {
					const float d = std::hypot(float(x) + 0.5f - float(w) * 0.5f, float(y) + 0.5f - float(h) * 0.5f) / (float(w) * 0.5f);
					const float a = 1.0f - smooth(0.0f, 1.0f, d);
					p.set(x, y, 1.0f, 1.0f, 1.0f, a * a);
				}
			}
		} else if (path == "UI/hud_touch_dpad.aura") {
			const float c = float(w) * 0.5f;
			paintShape(p, 0, w, h, Rgb{0.2f, 0.22f, 0.28f}, 0.4f, [&](float x, float y) { return circle(x, y, c, c, c - 2.0f); }, 1.5f);
			for (std::int32_t k = 0; k < 4; k++) {
				const float angle = float(k) * Pi / 2.0f;
				const float ax = std::cos(angle), ay = std::sin(angle);
				// A triangle toward each edge.
				paintShape(p, 0, w, h, Rgb{0.92f, 0.92f, 0.95f}, 0.8f, [&](float x, float y) {
					const float along = (x - c) * ax + (y - c) * ay;
					const float across = std::abs(-(x - c) * ay + (y - c) * ax);
					return std::max({across - (56.0f - along) * 0.6f, 36.0f - along, along - 56.0f});
				}, 0.0f);
			}
		} else if (path == "UI/hud_touch_fire.aura") {
			touchButton(p, w, h, [](float x, float y) { return std::abs(std::hypot(x, y) - 12.0f) - 2.5f; });
		} else if (path == "UI/hud_touch_jump.aura") {
			touchButton(p, w, h, [](float x, float y) { return std::max(std::abs(x) - (y + 12.0f) * 0.6f, std::abs(y) - 10.0f); });
		} else if (path == "UI/hud_touch_run.aura") {
			touchButton(p, w, h, [](float x, float y) {
				return std::min(std::max(std::abs(y) - (4.0f - x) * 0.8f, std::abs(x + 2.0f) - 6.0f), std::max(std::abs(y) - (12.0f - x) * 0.8f, std::abs(x - 6.0f) - 6.0f));
			});
		} else if (path == "UI/hud_touch_weapon.aura") {
			touchButton(p, w, h, [](float x, float y) { return std::min(box(x, y, 1.0f, -2.0f, 8.0f, 2.5f), box(x, y, -4.0f, 3.0f, 2.0f, 4.0f)); });
		} else if (path == "UI/hud_touch_menu.aura") {
			touchButton(p, w, h, [](float x, float y) { return std::min({box(x, y, 0.0f, -6.0f, 8.0f, 1.3f), box(x, y, 0.0f, 0.0f, 8.0f, 1.3f), box(x, y, 0.0f, 6.0f, 8.0f, 1.3f)}); });
		} else if (path == "UI/hud_touch_close.aura") {
			touchButton(p, w, h, [](float x, float y) {
				const float a = std::abs(x - y) * 0.7071f - 1.5f;
				const float b = std::abs(x + y) * 0.7071f - 1.5f;
				return std::max(std::min(a, b), std::hypot(x, y) - 10.0f);
			});
		}
	}

	std::string metadataText()
	{
		std::string text = "{\n\t\"Animations\": {\n";
		const std::size_t count = std::size(Zelk2::UI::HudSheets);
		for (std::size_t i = 0; i < count; i++) {
			const HudSheet& sheet = Zelk2::UI::HudSheets[i];
			text += "\t\t\"" + std::string(sheet.Name) + "\": { \"Path\": \"" + sheet.Path + "\"";
			if (sheet.AnimationFrames != 0) {
				text += ", \"FrameOffset\": " + std::to_string(sheet.FrameOffset) + ", \"FrameCount\": " + std::to_string(sheet.AnimationFrames);
			}
			text += ", \"States\": [ " + std::to_string(sheet.State) + " ] }" + (i + 1 < count ? ",\n" : "\n");
		}
		text += "\t}\n}\n";
		return text;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: %s <output folder>\n", argc > 0 ? argv[0] : "generate-hud-content");
		return 2;
	}
	const std::filesystem::path folder = argv[1];
	bool written = true;
	std::set<std::string> done;
	for (const HudSheet& sheet : Zelk2::UI::HudSheets) {
		if (sheet.Source != HudSheetSource::Drawn || !done.insert(sheet.Path).second) {
			continue;
		}
		Picture picture(sheet.FrameWidth * sheet.FrameCount, sheet.FrameHeight);
		paint(picture, sheet);
		written = ContentSheets::writeSheet(folder / "Animations" / sheet.Path, picture, sheet.FrameWidth, sheet.FrameHeight, sheet.FrameCount) && written;
	}
	const std::string metadata = metadataText();
	const std::string path = std::string(Zelk2::UI::HudMetadataPath.data(), Zelk2::UI::HudMetadataPath.size()) + ".res";
	written = ContentSheets::writeFile(folder / "Metadata" / path, metadata.data(), metadata.size()) && written;
	return (written ? 0 : 1);
}
