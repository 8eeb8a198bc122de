// Reads arbitrary bytes as a level file the way the custom-level list does: the names its scan reads
// for each file (AddLevel) and the picture it reads for the selected one (LoadPreview), stepping over
// every section to the chunk list. Any crash, sanitizer report, leak, hang or runaway allocation is
// a fault of these readers; a picture handed out must have the sides and pixels the chunk allows.
//
// Input: a mode byte. With bit 0 clear the rest is a whole level file. With bit 0 set, the next two
// bytes are the level flags and the rest is the uncompressed body, packed here behind a valid
// prefix, so that mutations reach the sections and the chunk list rather than only the inflater.
// Seeds come from the preview reader's tests (the fixture writer's files).

#include "Support/LevelFileInput.h"

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelPreview.h>
#include <Zelk2/Formats/LevelReader.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	std::string file;
	if (!LevelFileInput::MakeLevelFile(data, size, file)) {
		return 0;
	}

	{
		Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
		Zelk2::Formats::LevelFileHeader header;
		if (Zelk2::Formats::LevelReader::ReadHeader(stream, header)) {
			Haxel::Containers::String name, author;
			Zelk2::Formats::ReadLevelNames(stream, header, "fuzz.qzl", name, author);
			if (name.size() > 255 || author.size() > 255) {
				std::abort();
			}
		}
	}

	Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
	Zelk2::Formats::LevelPreview preview;
	if (Zelk2::Formats::ReadLevelPreview(stream, preview)) {
		if (preview.Width < 1 || preview.Width > Zelk2::Formats::MaxPreviewSide || preview.Height < 1 ||
			preview.Height > Zelk2::Formats::MaxPreviewSide || preview.Pixels == nullptr) {
			std::abort();
		}
		for (std::int64_t i = 0; i < std::int64_t(preview.Width) * preview.Height; i++) {
			if ((preview.Pixels[std::size_t(i)] >> 24) != 0xFF) {
				std::abort();
			}
		}
	} else if (preview.Pixels != nullptr) {
		std::abort();
	}
	return 0;
}
