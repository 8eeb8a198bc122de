// Makes the loading screen's shipped content from its own table (Zelk2/UI/LoadingContent.h): the
// metadata "Metadata/UI/Loading.res" naming the icon's sheet, and the sheet itself, painted here in
// true colour and written as the game's own sprite sheet (the lead of its picture files and QOI
// chunks from the game's encoder, linked in). The output is the same on every run.
//
// The icon is a ring of eight dots, one of them bright, the others fading behind it; each frame
// moves the bright dot one place on. The dots are a warm light colour with a dark rim, so the icon
// reads on the screen's white background and on its black one alike.
//
// Usage: generate-loading-content <output folder>

#include "ContentSheetWriting.h"
#include "Zelk2/UI/LoadingContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using ContentSheets::Picture;
using ContentSheets::smooth;
using Zelk2::UI::LoadingSheet;

namespace
{
	constexpr float Pi = 3.14159265f;

	/** Frame `frame` of `count`: eight dots on a ring, the one at place `frame` brightest and largest. */
	void drawRing(Picture& p, std::int32_t x0, std::int32_t w, std::int32_t h, std::int32_t frame, std::int32_t count)
	{
		constexpr std::int32_t Dots = 8;
		const float cx = float(w) * 0.5f;
		const float cy = float(h) * 0.5f;
		const float ring = float(std::min(w, h)) * 0.5f - 5.0f;
		for (std::int32_t y = 0; y < h; y++) {
			for (std::int32_t x = 0; x < w; x++) {
				const float px = float(x) + 0.5f;
				const float py = float(y) + 0.5f;
				float best = 0.0f, r = 0.0f, g = 0.0f, b = 0.0f;
				for (std::int32_t d = 0; d < Dots; d++) {
					// How far behind the bright dot this one is, 0 to 7.
					const std::int32_t behind = ((frame * Dots / count) - d + Dots) % Dots;
					const float strength = 1.0f - float(behind) / float(Dots);
					const float angle = 2.0f * Pi * float(d) / float(Dots) - Pi * 0.5f;
					const float radius = 2.0f + 2.0f * strength;
					const float distance = std::hypot(px - (cx + ring * std::cos(angle)), py - (cy + ring * std::sin(angle)));
					const float cover = 1.0f - smooth(radius - 0.5f, radius + 0.5f, distance);
					if (cover <= best) {
						continue;
					}
					// A dark rim one pixel wide keeps the light dot visible on white.
					const float rim = smooth(radius - 1.5f, radius - 0.5f, distance);
					const float light = 0.35f + 0.65f * strength;
					best = cover;
					r = (0.98f * light) * (1.0f - rim) + 0.2f * rim;
					g = (0.74f * light) * (1.0f - rim) + 0.12f * rim;
					b = (0.36f * light) * (1.0f - rim) + 0.08f * rim;
				}
				if (best > 0.0f) {
					p.set(x0 + x, y, r, g, b, best * (0.45f + 0.55f * best));
				}
			}
		}
	}

	/** A true-colour sprite sheet of one row of frames, as the game reads it. */
	bool writeSheet(const std::filesystem::path& folder, const LoadingSheet& sheet)
	{
		Picture picture(sheet.FrameWidth * sheet.FrameCount, sheet.FrameHeight);
		for (std::int32_t frame = 0; frame < sheet.FrameCount; frame++) {
			drawRing(picture, frame * sheet.FrameWidth, sheet.FrameWidth, sheet.FrameHeight, frame, sheet.FrameCount);
		}
		return ContentSheets::writeSheet(folder / "Animations" / sheet.Path, picture, sheet.FrameWidth, sheet.FrameHeight, sheet.FrameCount);
	}

	std::string metadataText()
	{
		std::string text = "{\n\t\"Animations\": {\n";
		const std::size_t count = std::size(Zelk2::UI::LoadingSheets);
		for (std::size_t i = 0; i < count; i++) {
			const LoadingSheet& sheet = Zelk2::UI::LoadingSheets[i];
			text += "\t\t\"" + std::string(sheet.Name) + "\": { \"Path\": \"" + sheet.Path + "\", \"FrameRate\": " + std::to_string(sheet.FrameRate) +
				", \"States\": [ " + std::to_string(std::uint32_t(sheet.State)) + " ] }" + (i + 1 < count ? ",\n" : "\n");
		}
		text += "\t}\n}\n";
		return text;
	}
}

int main(int argc, char** argv)
{
	if (argc != 2) {
		std::fprintf(stderr, "Usage: %s <output folder>\n", argc > 0 ? argv[0] : "generate-loading-content");
		return 2;
	}
	const std::filesystem::path folder = argv[1];
	bool written = true;
	for (const LoadingSheet& sheet : Zelk2::UI::LoadingSheets) {
		written = writeSheet(folder, sheet) && written;
	}
	const std::string metadata = metadataText();
	const std::string path = std::string(Zelk2::UI::LoadingMetadataPath.data(), Zelk2::UI::LoadingMetadataPath.size()) + ".res";
	written = ContentSheets::writeFile(folder / "Metadata" / path, metadata.data(), metadata.size()) && written;
	return (written ? 0 : 1);
}
