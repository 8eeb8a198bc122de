#pragma once

// A writer of episode files (".qze"), following the format byte for byte, kept apart from any
// product writer so that the reader is checked against the layout itself. The converter's tests can
// use it to cross-check what the converter writes.

#include "Resources/QoiTestSupport.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace EpisodeTesting
{
	/** One title image: its size as stored and, when both are non-zero, its RGBA pixels. */
	struct Image
	{
		std::uint16_t width = 0;
		std::uint16_t height = 0;
		std::vector<std::uint8_t> pixels;
	};

	struct EpisodeFile
	{
		std::uint16_t version = 0;
		std::uint8_t type = 2;
		std::string displayName = "Formerly a Prince";
		std::uint16_t position = 1;
		std::string firstLevel = "01";
		std::string previousEpisode;
		std::string nextEpisode;
		Image first;
		Image second;

		std::string bytes() const
		{
			std::string out;
			put<std::uint64_t>(out, 0x2095A59FF0BFBBEFull);
			put<std::uint8_t>(out, type);
			put<std::uint16_t>(out, version);
			putString(out, displayName);
			put<std::uint16_t>(out, position);
			putString(out, firstLevel);
			putString(out, previousEpisode);
			putString(out, nextEpisode);
			putImage(out, first);
			putImage(out, second);
			return out;
		}

	private:
		template<class T>
		static void put(std::string& out, T value)
		{
			char bytes[sizeof(T)];
			std::memcpy(bytes, &value, sizeof(T));
			out.append(bytes, sizeof(T));
		}

		static void putString(std::string& out, const std::string& text)
		{
			put<std::uint8_t>(out, std::uint8_t(text.size()));
			out += text;
		}

		static void putImage(std::string& out, const Image& image)
		{
			put<std::uint16_t>(out, image.width);
			put<std::uint16_t>(out, image.height);
			if (image.width != 0 && image.height != 0) {
				out += QoiTesting::encode(image.pixels, image.width, image.height, 4);
			}
		}
	};
}
