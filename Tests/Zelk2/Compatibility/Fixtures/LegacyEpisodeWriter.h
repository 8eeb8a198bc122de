#pragma once

// Writes legacy episode files (".qze") from a plain description, following the format's byte
// table: the fixed 208-byte part, then the two pictures, each a packed size and a zlib block.
// Written independently of the reader.

#include "BlockWriter.h"

#include <cstdint>
#include <optional>
#include <string>

namespace Fixtures
{
	struct LegacyEpisode
	{
		std::int32_t position = 1;
		std::string displayName = "Synthetic Episode";
		std::string previous;
		std::string next;
		std::string firstLevel = "level1";
		std::int32_t imageWidth = 0;
		std::int32_t imageHeight = 0;
		/** Palette indices; packed as given. */
		std::string image;
		std::int32_t titleWidth = 0;
		std::int32_t titleHeight = 0;
		std::string title;
	};

	class LegacyEpisodeWriter
	{
	public:
		static std::string Write(const LegacyEpisode& episode)
		{
			BlockWriter w;
			w.U32(0xC1C1C1C1);
			w.I32(episode.position);
			w.U32(0xC2C2C2C2).U32(0xC3C3C3C3);
			w.Field(episode.displayName, 64);
			w.Field(episode.previous, 32);
			w.Field(episode.next, 32);
			w.Field(episode.firstLevel, 32);
			w.I32(episode.imageWidth).I32(episode.imageHeight);
			w.Fill(8, 0xC4);
			w.I32(episode.titleWidth).I32(episode.titleHeight);
			w.Fill(8, 0xC5);
			if (w.Size() != 208) {
				Fail("legacy episode layout");
			}
			for (const std::string* picture : {&episode.image, &episode.title}) {
				const std::string packed = BlockWriter::Pack(*picture);
				w.U32(std::uint32_t(packed.size()));
				w.Append(packed);
			}
			return w.Data();
		}
	};
}
