// Reads arbitrary bytes as a font file of the game. Any crash, sanitizer report, leak, hang or
// runaway allocation is a fault of the reader. Seeds: the font fixture writer's files.

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/UI/Font.h>

#include <cstddef>
#include <cstdint>
#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static std::uint32_t palette[256];
	for (std::uint32_t i = 0; i < 256; i++) {
		palette[i] = 0xFF000000u | i * 0x010101u;
	}
	std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(data, std::int64_t(size));
	Zelk2::UI::Font::FileContent content;
	if (Zelk2::UI::Font::ReadFile(stream, "fuzz.font", palette, content)) {
		if (content.Width <= 0 || content.Height <= 0 || content.LineHeight <= 0 || content.Pixels == nullptr) {
			__builtin_trap();
		}
		volatile std::uint8_t last = content.Pixels[std::size_t(content.Width) * std::size_t(content.Height) * 4 - 1];
		static_cast<void>(last);
	}
	return 0;
}
