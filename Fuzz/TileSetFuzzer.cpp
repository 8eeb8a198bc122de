// Reads arbitrary bytes as a tile set (".qzt") three times: drawing, with the file's palette and a
// remapping table; drawing without them; and headless. The atlases go to a checker instead of
// textures, so no device is needed. Any crash, sanitizer report, leak, hang or runaway allocation
// is a fault of the reader. Seeds: the tile-set fixture writer's files.

#include "Support/FuzzSupport.h"

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Tiles/TileSet.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
	using Fuzzing::Require;

	/** A device that reports no texture-size limit. */
	class NoDevice final : public Vorn::RHI::RhiCapabilitiesBase
	{
	};

	void checkTileSet(const Zelk2::Tiles::TileSet& tileSet)
	{
		Require(tileSet.TileCount >= 0 && tileSet.TileCount <= 65535);
		Require(tileSet.IsMaskEmpty.size() == std::uint64_t(tileSet.TileCount));
		Require(std::uint64_t(tileSet.MaskSize) <= std::uint64_t(tileSet.TileCount) * Zelk2::Tiles::TileSet::MaskBytesPerTile);
		for (std::int32_t i = 0; i < tileSet.TileCount; i++) {
			// A mask that is not empty but filled, or contiguous and empty, cannot be.
			Require(!(tileSet.IsMaskContiguous.test(std::uint64_t(i)) && tileSet.IsMaskEmpty.test(std::uint64_t(i))));
			if (tileSet.TileFlags != nullptr) {
				Require((tileSet.TileFlags[i] & 0x3F) <= 32);
			}
		}
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const bool prepared = [] {
		Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<NoDevice>());
		Zelk2::ContentResolver::SetTileAtlasUpload([](const std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool indexed) {
			Require(width > 0 && height > 0 && width % 34 == 0 && height % 34 == 0);
			volatile std::uint8_t last = pixels[std::size_t(width) * std::size_t(height) * (indexed ? 1 : 4) - 1];
			static_cast<void>(last);
			return true;
		});
		return true;
	}();
	static_cast<void>(prepared);

	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	std::uint8_t remapping[256];
	for (int i = 0; i < 256; i++) {
		remapping[i] = std::uint8_t(255 - i);
	}
	for (int pass = 0; pass < 3; pass++) {
		resolver.SetHeadless(pass == 2);
		Haxel::IO::MemoryStream stream(data, std::int64_t(size));
		std::unique_ptr<Zelk2::Tiles::TileSet> tileSet =
			resolver.RequestTileSet(stream, "fuzz", 0, pass == 0, pass == 0 ? remapping : nullptr, nullptr, true);
		if (tileSet != nullptr) {
			checkTileSet(*tileSet);
		}
	}
	resolver.SetHeadless(false);
	return 0;
}
