// Opens arbitrary bytes as a legacy level file, with its extension stream and a data file of extra
// layers beside it, and walks what was read. Any crash, sanitizer report, leak, hang or runaway
// allocation is a fault of the level reader.
//
// Input: a flags byte (bit 0 strict, bit 1 structured, bit 2 keep the header's block lengths),
// then either the whole file, or chunks of a uint32 size and that many bytes: the 82-byte header,
// the four unpacked blocks, optionally the extension stream (uint32 version, then the unpacked
// stream) and the bytes of the data file "-MLLE-Data-1". Structured inputs are packed here, so
// that mutations reach the reader's decoding rather than only the inflater. Seeds come from the
// level reader's tests.

#include "LegacyLevelChecks.h"

#include <Zelk2/Compatibility/ZT2Level.h>

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using Zelk2::Compatibility::ZT2Level;

namespace
{
	const std::string& folder()
	{
		static const std::string path = [] {
			static std::string p = "/tmp/ZT2LevelFuzzer." + std::to_string(::getpid());
			::mkdir(p.c_str(), 0700);
			// Best effort: libFuzzer leaves through exit() when a run ends, not after a crash.
			std::atexit([] { ::rmdir(p.c_str()); });
			return p;
		}();
		return path;
	}

	void writeFile(const std::string& path, const std::string& bytes)
	{
		FILE* out = std::fopen(path.c_str(), "wb");
		if (out != nullptr) {
			std::fwrite(bytes.data(), 1, bytes.size(), out);
			std::fclose(out);
		}
	}

	template<class T>
	void put(std::string& out, T value)
	{
		out.append(reinterpret_cast<const char*>(&value), sizeof(T));
	}

	std::string pack(const std::string& data)
	{
		uLongf size = compressBound(uLong(data.size()));
		std::string packed(size, '\0');
		if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 1) != Z_OK) {
			return std::string();
		}
		packed.resize(size);
		return packed;
	}

	struct Chunks
	{
		const std::uint8_t* data;
		std::size_t size;
		std::size_t at = 0;

		bool next(std::string& chunk)
		{
			if (size - at < 4) {
				return false;
			}
			std::uint32_t length;
			std::memcpy(&length, data + at, 4);
			at += 4;
			const std::size_t n = std::min<std::size_t>(length, size - at);
			chunk.assign(reinterpret_cast<const char*>(data + at), n);
			at += n;
			return true;
		}
	};

	/** The level file of a structured input; `dataFile` receives the data file's bytes. */
	std::string buildFile(const std::uint8_t* data, std::size_t size, bool keepLengths, std::string& dataFile)
	{
		Chunks chunks{data, size};
		std::string header;
		chunks.next(header);
		header.resize(82, '\0');

		std::string body;
		for (std::size_t i = 0; i < 4; i++) {
			std::string block;
			chunks.next(block);
			const std::string packed = pack(block);
			if (!keepLengths) {
				const std::int32_t lengths[2] = {std::int32_t(packed.size()), std::int32_t(block.size())};
				std::memcpy(header.data() + 50 + 8 * i, lengths, sizeof(lengths));
			}
			body += packed;
		}

		std::string extension;
		if (chunks.next(extension) && extension.size() >= 4) {
			const std::string stream = extension.substr(4);
			const std::string packed = pack(stream);
			put<std::uint32_t>(body, 0x454C4C4D);
			body.append(extension, 0, 4);
			put<std::uint32_t>(body, std::uint32_t(packed.size()));
			put<std::uint32_t>(body, std::uint32_t(stream.size()));
			body += packed;
		}
		chunks.next(dataFile);

		std::string file(180, ' ');
		if (!keepLengths) {
			const std::uint32_t fileSize = std::uint32_t(180 + header.size() + body.size());
			std::memcpy(header.data() + 42, &fileSize, 4);
		}
		return file + header + body;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	const std::uint8_t flags = data[0];
	const bool strict = (flags & 1) != 0;
	std::string file;
	std::string dataFile;
	if ((flags & 2) != 0) {
		file = buildFile(data + 1, size - 1, (flags & 4) != 0, dataFile);
	} else {
		file.assign(reinterpret_cast<const char*>(data + 1), size - 1);
	}

	const std::string path = folder() + "/Fuzz.qzl";
	const std::string dataPath = folder() + "/fuzz-mlle-data-1.QZL";
	writeFile(path, file);
	if (dataFile.empty()) {
		::unlink(dataPath.c_str());
	} else {
		writeFile(dataPath, dataFile);
	}

	{
		ZT2Level level;
		if (level.Open(Haxel::Containers::StringView(path.data(), path.size()), strict)) {
			FuzzChecks::CheckLevel(level);
		}
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	::unlink(path.c_str());
	::unlink(dataPath.c_str());
	return 0;
}
