// Opens arbitrary bytes as a pak archive, then looks up and reads what its index lists. Any crash,
// sanitizer report, leak, hang or runaway allocation is a fault of the reader.

#include <Shared/Containers/String.h>
#include <Shared/IO/PakFile.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unistd.h>

using Haxel::Containers::StringView;
using Haxel::IO::PakFile;

namespace
{
	constexpr std::size_t MaxItemsOpened = 64;
	constexpr std::int64_t MaxBytesPerItem = 1 << 16;

	struct Walk
	{
		const PakFile& file;
		std::size_t opened = 0;

		void Visit(const PakFile::Item& item, const std::string& path)
		{
			if (!file.HasHashedNames()) {
				// Whatever the listing holds must be found again (or refused) without harm.
				file.FindItem(StringView(path.data(), path.size()));
				PakFile::IsSafeRelativePath(StringView(path.data(), path.size()));
			}
			if (item.IsDirectory()) {
				for (const auto& child : item.children) {
					Visit(child, path + "/" + std::string(child.name.data(), child.name.size()));
				}
				return;
			}
			if (opened >= MaxItemsOpened) {
				return;
			}
			opened++;
			auto stream = file.OpenItem(item, 4096);
			if (stream == nullptr) {
				return;
			}
			stream->GetSize();
			std::uint8_t buffer[4096];
			std::int64_t total = 0;
			while (total < MaxBytesPerItem) {
				const std::int64_t n = stream->Read(buffer, sizeof(buffer));
				if (n <= 0) {
					break;
				}
				total += n;
			}
		}
	};

	const std::string& archivePath()
	{
		static const std::string path = "/tmp/PakFileFuzzer." + std::to_string(::getpid()) + ".pak";
		return path;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	const std::string& path = archivePath();
	FILE* out = std::fopen(path.c_str(), "wb");
	if (out == nullptr) {
		return 0;
	}
	std::fwrite(data, 1, size, out);
	std::fclose(out);

	{
		PakFile file(StringView(path.data(), path.size()));
		if (file.IsValid()) {
			Walk walk{file};
			for (const auto& item : file.GetRootItems()) {
				walk.Visit(item, std::string(item.name.data(), item.name.size()));
			}
			(void)file.OpenFile("a/b.txt", 4096);
			file.FindItem("Animations\\Player//Run.aura");
		}
	}
	// Removed after every input: libFuzzer may end the process without running exit handlers.
	::unlink(path.c_str());
	return 0;
}
