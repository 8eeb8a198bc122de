// Reads arbitrary bytes as the resume file: its header, the compressed body with the multiplayer
// byte, and the level's part as the level screen reads it. Any crash, sanitizer report, leak,
// hang or runaway allocation is a fault of the readers.

#include <Shared/IO/Compression/DeflateStream.h>
#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/ResumeFile.h>
#include <Zelk2/LevelHandler/LevelHandler.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	Haxel::IO::MemoryStream stream(data, std::int64_t(size));
	std::uint16_t version = 0;
	if (Zelk2::Formats::ReadResumeHeader(stream, version) != Zelk2::Formats::ResumeFileState::Accepted) {
		return 0;
	}
	Haxel::IO::Compression::DeflateStream body(stream, -1, true);
	if (version >= 4) {
		static_cast<void>(body.ReadValue<std::uint8_t>());
	}
	std::shared_ptr<Zelk2::LevelHandler> level = Zelk2::IScreenHandler::Create<Zelk2::LevelHandler>(nullptr);
	static_cast<void>(level->Initialize(body, version));
	return 0;
}
