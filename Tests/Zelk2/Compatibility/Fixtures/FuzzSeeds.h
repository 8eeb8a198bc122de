#pragma once

// The seed files of the legacy readers' fuzz targets come from the fixture writers. The tests that
// build them write them into "$ZELK2_FUZZ_SEEDS/<Fuzzer>/" when that variable is set, e.g.
//   ZELK2_FUZZ_SEEDS=$PWD/Fuzz/Seeds build-test/Tests/bin/Zelk2_Compatibility_ZT2BlockTest --gtest_filter='*FuzzSeeds*'
// and otherwise only check them. The input layouts are described at the top of each fuzzer.

#include "BlockWriter.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace Fixtures
{
	using FuzzSeed = std::pair<std::string, std::string>;

	/** Writes the seeds of `fuzzer` when ZELK2_FUZZ_SEEDS names a folder; returns whether it wrote them. */
	inline bool WriteFuzzSeeds(const std::string& fuzzer, const std::vector<FuzzSeed>& seeds)
	{
		const char* root = std::getenv("ZELK2_FUZZ_SEEDS");
		if (root == nullptr || *root == '\0') {
			return false;
		}
		const std::filesystem::path folder = std::filesystem::path(root) / fuzzer;
		std::error_code error;
		std::filesystem::create_directories(folder, error);
		for (const auto& [name, bytes] : seeds) {
			std::ofstream out(folder / name, std::ios::binary | std::ios::trunc);
			out.write(bytes.data(), std::streamsize(bytes.size()));
			if (!out) {
				Fail("cannot write seed " + name);
			}
		}
		return true;
	}

	/** A length-prefixed chunk of a fuzz input: uint32 byte count, then the bytes. */
	inline std::string FuzzChunk(const std::string& bytes)
	{
		BlockWriter w;
		w.U32(std::uint32_t(bytes.size()));
		w.Append(bytes);
		return w.Data();
	}
}
