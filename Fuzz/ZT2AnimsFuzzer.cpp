// Opens arbitrary bytes as a legacy animation library and converts it into a pak, as the first
// step of the cache refresh does: edition detection, animations with their frame images, and the
// samples as WAV files. Any crash, sanitizer report, leak, hang or runaway allocation is a fault
// of the library reader.
//
// Input: a mode byte. With bit 0 clear the rest is the whole library file. With bit 0 set the
// library is built here: the next byte picks the set count (0 the base game's 109, 1 the quiet
// archive's 118, 2 the winter lark's 112, 3 the plus extension's 9, any other value itself), then
// each set follows as chunks of a uint32 size and that many bytes: its first eight header bytes
// (magic, counts, frame count) and its four unpacked blocks, which are packed here, so that
// mutations reach the records rather than only the inflater. Sets the input does not hold are
// missing from the library. Seeds come from the library reader's tests.

#include "Support/FuzzSupport.h"

#include <Shared/IO/PakWriter.h>
#include <Zelk2/Compatibility/ZT2Anims.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

using Zelk2::Compatibility::ZT2Anims;

namespace
{
	using Fuzzing::Chunks;
	using Fuzzing::Pack;
	using Fuzzing::Put;

	std::string buildLibrary(const std::uint8_t* data, std::size_t size)
	{
		if (size < 1) {
			return {};
		}
		static constexpr std::uint32_t Counts[] = {109, 118, 112, 9};
		const std::uint32_t setCount = (data[0] < 4 ? Counts[data[0]] : data[0]);
		std::string file;
		Put<std::uint32_t>(file, 0x42494C41);
		Put<std::uint32_t>(file, 0x00BEBA00);
		Put<std::uint32_t>(file, 28 + 4 * setCount);
		Put<std::uint32_t>(file, 0x18080200);
		Put<std::uint64_t>(file, 0);
		Put<std::uint32_t>(file, setCount);
		file.append(4 * setCount, '\0');

		Chunks chunks{data + 1, size - 1};
		std::string header;
		for (std::uint32_t s = 0; s < setCount && chunks.next(header); s++) {
			header.resize(8, '\0');
			std::string set = header;
			Put<std::uint32_t>(set, 0);
			std::string blocks;
			for (std::int32_t b = 0; b < 4; b++) {
				std::string block;
				chunks.next(block);
				const std::string packed = (block.empty() ? std::string() : Pack(block));
				Put<std::uint32_t>(set, std::uint32_t(packed.size()));
				Put<std::uint32_t>(set, std::uint32_t(block.size()));
				blocks += packed;
			}
			file += set + blocks;
		}
		return file;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	const std::string file = ((data[0] & 1) != 0 ? buildLibrary(data + 1, size - 1) : std::string(reinterpret_cast<const char*>(data + 1), size - 1));
	const std::string pid = std::to_string(::getpid());
	const std::string path = "/tmp/ZT2AnimsFuzzer." + pid + ".qza";
	const std::string pakPath = "/tmp/ZT2AnimsFuzzer." + pid + ".pak";
	Fuzzing::WriteFile(path, file);
	{
		Haxel::IO::PakWriter pak(Haxel::Containers::StringView(pakPath.data(), pakPath.size()), false, false, false);
		ZT2Anims::Convert(Haxel::Containers::StringView(path.data(), path.size()), pak, {});
		static_cast<void>(pak.Finalize());
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	::unlink(path.c_str());
	::unlink(pakPath.c_str());
	return 0;
}
