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

#include "Shared/IO/FileStream.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Compatibility/QoiChunks.h"
#include "Zelk2/Compatibility/ResourceFileHeader.h"
#include "Zelk2/UI/LoadingContent.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

using Zelk2::UI::LoadingSheet;

namespace
{
	constexpr float Pi = 3.14159265f;

	/** A picture of straight (not premultiplied) colours, red in the low byte. */
	struct Picture
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<std::uint32_t> pixels;

		Picture(std::int32_t w, std::int32_t h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), 0u) {}

		void set(std::int32_t x, std::int32_t y, float r, float g, float b, float a)
		{
			auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
			pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
		}
	};

	float smooth(float edge0, float edge1, float x)
	{
		const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
		return t * t * (3.0f - 2.0f * t);
	}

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

	bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size)
	{
		std::filesystem::create_directories(path.parent_path());
		const std::string text = path.string();
		Haxel::IO::FileStream out(Haxel::Containers::StringView(text.data(), text.size()), Haxel::IO::FileAccess::Write, 8192);
		if (!out.IsValid() || out.Write(data, std::int64_t(size)) != std::int64_t(size) || !out.Flush()) {
			std::fprintf(stderr, "Cannot write \"%s\"\n", text.c_str());
			return false;
		}
		return true;
	}

	/** A true-colour sprite sheet of one row of frames, as the game reads it. */
	bool writeSheet(const std::filesystem::path& folder, const LoadingSheet& sheet)
	{
		Picture picture(sheet.FrameWidth * sheet.FrameCount, sheet.FrameHeight);
		for (std::int32_t frame = 0; frame < sheet.FrameCount; frame++) {
			drawRing(picture, frame * sheet.FrameWidth, sheet.FrameWidth, sheet.FrameHeight, frame, sheet.FrameCount);
		}
		using Zelk2::Compatibility::ResourceFileHeader;
		Haxel::IO::MemoryStream out(std::int64_t(16 * 1024));
		ResourceFileHeader::Write(out, ResourceFileHeader::SpriteSheet | ResourceFileHeader::TrueColor);
		out.WriteValue<std::uint8_t>(4);
		out.WriteValue<std::int32_t>(sheet.FrameWidth);
		out.WriteValue<std::int32_t>(sheet.FrameHeight);
		out.WriteValue<std::uint8_t>(std::uint8_t(sheet.FrameCount));
		out.WriteValue<std::uint8_t>(1);
		out.WriteValue<std::uint16_t>(std::uint16_t(sheet.FrameCount));
		// The metadata gives the frame rate; the hot, cold and gun spots are absent.
		out.WriteValue<std::uint16_t>(0);
		for (std::int32_t i = 0; i < 6; i++) {
			out.WriteValue<std::uint16_t>(0xFFFF);
		}
		Zelk2::Compatibility::WriteQoiRgbaChunks(out, picture.pixels.data(), std::uint32_t(picture.width), std::uint32_t(picture.height));
		return writeFile(folder / "Animations" / sheet.Path, out.GetBuffer(), std::size_t(out.GetSize()));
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
	written = writeFile(folder / "Metadata" / path, metadata.data(), metadata.size()) && written;
	return (written ? 0 : 1);
}
