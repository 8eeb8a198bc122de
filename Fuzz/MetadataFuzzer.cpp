// Reads arbitrary bytes as a metadata file ("Metadata/<path>.res") through a headless content
// resolver whose roots are a scratch folder, as a shared and as a separate instance. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the reader, and so is any file
// opened outside the content roots: the animation and sound paths a metadata file names come from
// outside. Seeds: the metadata fixture writer's files.

#include "Support/FuzzSupport.h"

#include <Shared/IO/FileStream.h>
#include <Shared/IO/PakFile.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Resources/Metadata.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>

namespace
{
	std::string contentRoot;

	/** Every open of the readers lies below the root, without climbing back out of it. */
	int openInsideRoot(const char* path, int flags, unsigned int mode)
	{
		const std::size_t length = std::strlen(path);
		const bool below = (length > contentRoot.size() + 1 && std::memcmp(path, contentRoot.data(), contentRoot.size()) == 0 &&
			path[contentRoot.size()] == '/');
		Fuzzing::Require(below && Haxel::IO::PakFile::IsSafeRelativePath(
			Haxel::Containers::StringView(path + contentRoot.size() + 1, length - contentRoot.size() - 1)));
		return ::open64(path, flags, mode);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	static const std::string root = [] {
		const std::string folder = Fuzzing::ScratchFolder("MetadataFuzzer");
		::mkdir((folder + "/Metadata").c_str(), 0700);
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		resolver.SetHeadless(true);
		resolver.SetContentRoots("", folder.c_str(), folder.c_str(), folder.c_str());
		contentRoot = folder;
		Haxel::IO::FileStream::SetOpenFunction(&openInsideRoot);
		std::atexit([] {
			const std::string scratch = Fuzzing::ScratchFolder("MetadataFuzzer");
			std::remove((scratch + "/Metadata/Fuzz.res").c_str());
			::rmdir((scratch + "/Metadata").c_str());
		});
		return folder;
	}();
	Fuzzing::WriteFile(root + "/Metadata/Fuzz.res", std::string(reinterpret_cast<const char*>(data), size));

	Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
	for (bool separate : {false, true}) {
		Zelk2::Resources::Metadata* metadata = resolver.RequestMetadata("Fuzz", separate);
		if (metadata != nullptr) {
			if (metadata->DeferredGraphics.size() > 65535) {
				__builtin_trap();
			}
			for (const auto& animation : metadata->Animations) {
				if (animation.DeferredIndex != 0xFFFF && animation.DeferredIndex >= metadata->DeferredGraphics.size()) {
					__builtin_trap();
				}
			}
		}
	}
	// Every input is read afresh.
	resolver.MarkCachedContentUnreferenced();
	resolver.ReleaseUnreferencedContent();
	return 0;
}
