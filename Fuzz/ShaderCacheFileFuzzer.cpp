// Reads arbitrary bytes as a ".shader" file of the binary shader cache, the way a load does before
// the binary goes to the driver: header checks, the bounded length, then inflating the binary into
// the shared buffer. Any crash, sanitizer report, leak, hang or runaway allocation is a fault of the
// reader.

#include <Vorn/Graphics/RHI/GL/ShaderCacheFile.h>

#include <Shared/IO/MemoryStream.h>

#include <cstddef>
#include <cstdint>

namespace
{
	// One buffer for every run, as the cache keeps one for the whole process.
	Vorn::ShaderCacheFile::BinaryBuffer buffer;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	// The version the caller expects: the file's own byte when it has one, so mutations get past it.
	const std::uint64_t versions[] = {size > 10 ? data[10] : 13u, 13};
	for (const std::uint64_t version : versions) {
		Haxel::IO::MemoryStream stream(static_cast<const void*>(data), std::int64_t(size));
		Vorn::ShaderCacheFile::Header header;
		(void)Vorn::ShaderCacheFile::Read(stream, std::int64_t(size), version, header, buffer);
	}
	return 0;
}
