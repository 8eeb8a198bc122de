#pragma once

// What the generators of drawn content share (scripts/generate-menu-content.cpp, scripts/generate-hud-content.cpp,
// scripts/generate-loading-content.cpp): a true-colour picture to paint into, the smooth step they
// paint edges with, and the writing of a sheet of one row of frames as the game's own sprite sheet
// (the lead of its picture files and QOI chunks from the game's encoder, linked in) or of any file.

#include "Shared/IO/FileStream.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Compatibility/QoiChunks.h"
#include "Zelk2/Compatibility/ResourceFileHeader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace ContentSheets
{
	/** A picture of straight (not premultiplied) colours, red in the low byte; pixels set outside it are dropped. */
	struct Picture
	{
		std::int32_t width = 0;
		std::int32_t height = 0;
		std::vector<std::uint32_t> pixels;

		Picture(std::int32_t w, std::int32_t h) : width(w), height(h), pixels(std::size_t(w) * std::size_t(h), 0u) {}

		void set(std::int32_t x, std::int32_t y, float r, float g, float b, float a)
		{
			if (x < 0 || y < 0 || x >= width || y >= height) {
				return;
			}
			auto byte = [](float v) { return std::uint32_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f)); };
			pixels[std::size_t(y) * std::size_t(width) + std::size_t(x)] = byte(r) | byte(g) << 8 | byte(b) << 16 | byte(a) << 24;
		}
	};

	inline float smooth(float edge0, float edge1, float x)
	{
		const float t = std::clamp((x - edge0) / (edge1 - edge0), 0.0f, 1.0f);
		return t * t * (3.0f - 2.0f * t);
	}

	/** Writes `size` bytes to `path`, making its folders; false, with a message, when it cannot. */
	inline bool writeFile(const std::filesystem::path& path, const void* data, std::size_t size)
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

	/** `picture`, `frameCount` frames of `frameWidth` × `frameHeight` side by side, as a true-colour sprite sheet at `path`. */
	inline bool writeSheet(const std::filesystem::path& path, const Picture& picture, std::int32_t frameWidth, std::int32_t frameHeight,
		std::int32_t frameCount)
	{
		using Zelk2::Compatibility::ResourceFileHeader;
		Haxel::IO::MemoryStream out(std::int64_t(16 * 1024));
		ResourceFileHeader::Write(out, ResourceFileHeader::SpriteSheet | ResourceFileHeader::TrueColor);
		out.WriteValue<std::uint8_t>(4);
		out.WriteValue<std::int32_t>(frameWidth);
		out.WriteValue<std::int32_t>(frameHeight);
		out.WriteValue<std::uint8_t>(std::uint8_t(frameCount));
		out.WriteValue<std::uint8_t>(1);
		out.WriteValue<std::uint16_t>(std::uint16_t(frameCount));
		// A frame duration of 0 (the metadata sets the pace where a sheet animates); the hot, cold and gun spots are absent.
		out.WriteValue<std::uint16_t>(0);
		for (std::int32_t i = 0; i < 6; i++) {
			out.WriteValue<std::uint16_t>(0xFFFF);
		}
		Zelk2::Compatibility::WriteQoiRgbaChunks(out, picture.pixels.data(), std::uint32_t(picture.width), std::uint32_t(picture.height));
		return writeFile(path, out.GetBuffer(), std::size_t(out.GetSize()));
	}
}
