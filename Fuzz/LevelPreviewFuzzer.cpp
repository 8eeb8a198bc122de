// Reads arbitrary bytes as a level file the way the custom-level list does: the names its scan reads
// for each file (AddLevel) and the picture it reads for the selected one (LoadPreview), stepping over
// every section to the chunk list. Any crash, sanitizer report, leak, hang or runaway allocation is
// a fault of these readers; a picture handed out must have the sides and pixels the chunk allows.
//
// Input: a mode byte. With bit 0 clear the rest is a whole level file. With bit 0 set, the next two
// bytes are the level flags and the rest is the uncompressed body, packed here behind a valid
// prefix, so that mutations reach the sections and the chunk list rather than only the inflater.
// Seeds come from the preview reader's tests (the fixture writer's files).

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelPreview.h>
#include <Zelk2/Formats/LevelReader.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace
{
	std::string deflateRaw(const std::uint8_t* data, std::size_t size)
	{
		z_stream z{};
		if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
			return {};
		}
		std::string out(deflateBound(&z, uLong(size)), '\0');
		z.next_in = const_cast<Bytef*>(data);
		z.avail_in = uInt(size);
		z.next_out = reinterpret_cast<Bytef*>(out.data());
		z.avail_out = uInt(out.size());
		const int result = deflate(&z, Z_FINISH);
		deflateEnd(&z);
		out.resize(result == Z_STREAM_END ? z.total_out : 0);
		return out;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	std::string file;
	if ((data[0] & 1) != 0) {
		if (size < 3) {
			return 0;
		}
		const std::string body = deflateRaw(data + 3, size - 3);
		static constexpr std::uint8_t Header[11] = {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0xA5, 0x95, 0x20, 1, 1, 0};
		file.assign(reinterpret_cast<const char*>(Header), sizeof(Header));
		file.append(reinterpret_cast<const char*>(data + 1), 2);
		const std::int32_t length = std::int32_t(body.size());
		file.append(reinterpret_cast<const char*>(&length), 4);
		file += body;
	} else {
		file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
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
