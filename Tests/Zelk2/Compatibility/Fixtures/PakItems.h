#pragma once

// Reads items of a pak the conversion wrote, for the tests of the conversion steps.

#include <Support/TestSupport.h>

#include <Shared/IO/PakFile.h>

#include <memory>
#include <string>

namespace Fixtures
{
	/** The item's bytes; "(no pak)" or "(missing)" when there is none. */
	inline std::string ReadPakItem(const std::string& pakPath, const std::string& item)
	{
		Haxel::IO::PakFile pak(Testing::view(pakPath));
		if (!pak.IsValid()) {
			return "(no pak)";
		}
		std::unique_ptr<Haxel::IO::Stream> stream = pak.OpenFile(Testing::view(item), 4096);
		if (stream == nullptr || !stream->IsValid()) {
			return "(missing)";
		}
		std::string bytes;
		char buffer[4096];
		std::int64_t n;
		while ((n = stream->Read(buffer, sizeof(buffer))) > 0) {
			bytes.append(buffer, std::size_t(n));
		}
		return bytes;
	}
}
