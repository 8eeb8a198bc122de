// Loads arbitrary bytes as a level file (".qzl") into a level descriptor, with the tile map and the
// event map, as a drawing resolver (the atlases go to a checker instead of textures) and as a
// headless one. Every tile set the level names by name is one fixed small tile set. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the loader. Seeds: the level
// loading tests' fixture levels.

#include "Support/FuzzSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver.h>
#include <Zelk2/LevelDescriptor.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace
{
	class NoDevice final : public Vorn::RHI::RhiCapabilitiesBase
	{
	};

	/** A tile set of one 32 × 32 tile with an empty mask, its image a single QOI run. */
	std::string smallTileSet()
	{
		std::string block(1024, '\0');
		block += '\0';
		Fuzzing::Put<std::uint32_t>(block, 128);
		block += std::string(128, '\0');
		// One stored block of raw deflate: final, uncompressed, its length and the length's complement.
		std::string packed(1, '\x01');
		Fuzzing::Put<std::uint16_t>(packed, std::uint16_t(block.size()));
		Fuzzing::Put<std::uint16_t>(packed, std::uint16_t(~block.size()));
		packed += block;
		std::string file("\xEF\xBB\xBF\xE2\x98\x84\xEF\xB8\x8F\x20\x02\x00\x01", 13);
		Fuzzing::Put<std::int32_t>(file, 32);
		Fuzzing::Put<std::int32_t>(file, 32);
		Fuzzing::Put<std::uint16_t>(file, 1);
		Fuzzing::Put<std::int32_t>(file, std::int32_t(packed.size()));
		file += packed;
		// Runs of the starting pixel: 1024 pixels in runs of at most 62.
		for (int left = 1024; left > 0; left -= 62) {
			file += char(0xC0 | ((left > 62 ? 62 : left) - 1));
		}
		return file;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const std::string tileSetPath = [] {
		Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<NoDevice>());
		Zelk2::ContentResolver::SetTileAtlasUpload([](const std::uint8_t*, std::int32_t, std::int32_t, bool) { return true; });
		const std::string path = Fuzzing::ScratchFolder("LevelLoadingFuzzer") + "/Tiles.qzt";
		Fuzzing::WriteFile(path, smallTileSet());
		Zelk2::ContentResolver::Get().SetContentPathOverride([path](Haxel::Containers::StringView name) {
			return name.hasSuffix(".qzt") ? Haxel::Containers::String(Haxel::Containers::StringView(path.data(), path.size())) : Haxel::Containers::String();
		});
		std::atexit([] { std::remove((Fuzzing::ScratchFolder("LevelLoadingFuzzer") + "/Tiles.qzt").c_str()); });
		return path;
	}();
	static_cast<void>(tileSetPath);

	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	for (int pass = 0; pass < 2; pass++) {
		resolver.SetHeadless(pass == 1);
		Haxel::IO::MemoryStream stream(data, std::int64_t(size));
		Zelk2::LevelDescriptor descriptor;
		Zelk2::LevelLoadOptions options;
		options.Difficulty = std::uint8_t(size % 4);
		options.MultiplayerEvents = (pass == 1);
		static_cast<void>(resolver.TryLoadLevel(stream, "fuzz.qzl", options, descriptor));
	}
	resolver.SetHeadless(false);
	return 0;
}
