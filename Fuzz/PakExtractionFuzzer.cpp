// Unpacks arbitrary bytes as a pak archive with the "/extract-pak" tool into a scratch folder. Any
// crash, sanitizer report, leak, hang or runaway allocation is a fault of the tool or the reader,
// and so is any file written outside the target folder: item names come from the archive. Seeds:
// the archives of the pak reader's and the tool's tests, looping indexes among them.

#include "Support/FuzzSupport.h"

#include <Shared/IO/FileSystem.h>
#include <Main/GameEventHandler.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string& folder = Fuzzing::ScratchFolder("PakExtractionFuzzer");
	const std::string pak = folder + "/in.pak";
	const std::string target = folder + "/out";
	Fuzzing::WriteFile(pak, std::string(reinterpret_cast<const char*>(data), size));

	GameEventHandler::ExtractPakFile(Haxel::Containers::StringView(pak.data(), pak.size()),
		Haxel::Containers::StringView(target.data(), target.size()));

	// Nothing but the archive and the target folder may stand beside each other afterwards.
	if (DIR* dir = ::opendir(folder.c_str())) {
		while (const dirent* entry = ::readdir(dir)) {
			const char* name = entry->d_name;
			Fuzzing::Require(std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0 || std::strcmp(name, "in.pak") == 0 ||
				std::strcmp(name, "out") == 0);
		}
		::closedir(dir);
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	static_cast<void>(Haxel::IO::FileSystem::RemoveDirectoryRecursive(Haxel::Containers::StringView(target.data(), target.size())));
	::unlink(pak.c_str());
	return 0;
}
