#pragma once

// What the tests of the two video layouts share besides their writers: a palette of known entries
// and a file held in memory as a stream of its own, as the readers take it.

#include <Shared/IO/MemoryStream.h>

#include <cstdint>
#include <memory>
#include <string>

namespace Fixtures
{
	/** 1024 bytes: entry i is (i, 255 − i, i / 2) with a fourth byte of 7, which the player ignores. */
	inline std::string RampVideoPalette()
	{
		std::string palette(1024, '\0');
		for (int i = 0; i < 256; i++) {
			palette[std::size_t(i) * 4] = char(i);
			palette[std::size_t(i) * 4 + 1] = char(255 - i);
			palette[std::size_t(i) * 4 + 2] = char(i / 2);
			palette[std::size_t(i) * 4 + 3] = char(7);
		}
		return palette;
	}

	/** A stream over its own copy of `bytes`, at its start. */
	inline std::unique_ptr<Haxel::IO::Stream> OwnedStream(const std::string& bytes)
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(std::int64_t(bytes.size()));
		stream->Write(bytes.data(), std::int64_t(bytes.size()));
		stream->Seek(0, Haxel::IO::SeekOrigin::Begin);
		return stream;
	}
}
