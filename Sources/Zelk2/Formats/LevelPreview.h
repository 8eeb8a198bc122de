#pragma once

// What the custom-level list reads of a level file: the level's name and author, and the small
// picture a level may carry in the chunk list after its events, a chunk tagged "PRVW": u16 width,
// u16 height (each 1 to 1024), then width x height RGB triples row by row from the top. Chunks whose
// tag begins with a lower-case letter are optional and skipped; the list is read only up to the first
// "PRVW" chunk longer than 3 bytes, and every later chunk is left unread.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Formats/LevelFile.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Formats
{
	/** Neither side of a preview picture is longer. */
	inline constexpr std::int32_t MaxPreviewSide = 1024;
	/** The tag of the preview chunk. */
	inline constexpr char PreviewChunkTag[4] = {'P', 'R', 'V', 'W'};

	/** A level's picture, as 8-bit RGBA with alpha 255, rows from the top. */
	struct LevelPreview
	{
		std::int32_t Width = 0;
		std::int32_t Height = 0;
		std::unique_ptr<std::uint32_t[]> Pixels;
	};

	/**
		The level's name and author: the first two strings of the properties of the body that follows
		the prefix `header` (read by LevelReader::ReadHeader() from `source`). Inflates no more than the
		reader's first buffer. `path` names the file in the reader's warnings. Any thread.
	*/
	void ReadLevelNames(Haxel::IO::Stream& source, const LevelFileHeader& header, Haxel::Containers::StringView path, Haxel::Containers::String& name,
		Haxel::Containers::String& author);

	/**
		Reads the level file in `source` from its prefix on, stepping over every section, and takes the
		first "PRVW" chunk longer than 3 bytes. True with `preview` filled when that chunk has sides of 1
		to 1024 and holds its pixels whole; false, leaving `preview` empty, for anything else (not a
		level file, data that ends or fails early, no such chunk, a chunk that fails these tests). Logs
		nothing. Allocates at most the picture, 4 MiB. Any thread.
	*/
	bool ReadLevelPreview(Haxel::IO::Stream& source, LevelPreview& preview);
}
