#pragma once

// The input of the fuzz targets that open legacy level files: a flags byte (bit 0 strict, bit 1
// structured, bit 2 keep the header's block lengths), then either the whole file, or chunks of a
// uint32 size and that many bytes: the 82-byte header, the four unpacked blocks, optionally the
// extension stream (uint32 version, then the unpacked stream) and the bytes of the data file
// "-MLLE-Data-1". Structured inputs are packed here, so that mutations reach the reader's decoding
// rather than only the inflater.

#include "FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace LegacyLevelInput
{
	using Fuzzing::Chunks;
	using Fuzzing::Pack;
	using Fuzzing::Put;

	/** The level file of a structured input; `dataFile` receives the data file's bytes. */
	inline std::string buildFile(const std::uint8_t* data, std::size_t size, bool keepLengths, std::string& dataFile)
	{
		Chunks chunks{data, size};
		std::string header;
		chunks.next(header);
		header.resize(82, '\0');

		std::string body;
		for (std::size_t i = 0; i < 4; i++) {
			std::string block;
			chunks.next(block);
			const std::string packed = Pack(block);
			if (!keepLengths) {
				const std::int32_t lengths[2] = {std::int32_t(packed.size()), std::int32_t(block.size())};
				std::memcpy(header.data() + 50 + 8 * i, lengths, sizeof(lengths));
			}
			body += packed;
		}

		std::string extension;
		if (chunks.next(extension) && extension.size() >= 4) {
			const std::string stream = extension.substr(4);
			const std::string packed = Pack(stream);
			Put<std::uint32_t>(body, 0x454C4C4D);
			body.append(extension, 0, 4);
			Put<std::uint32_t>(body, std::uint32_t(packed.size()));
			Put<std::uint32_t>(body, std::uint32_t(stream.size()));
			body += packed;
		}
		chunks.next(dataFile);

		std::string file(180, ' ');
		if (!keepLengths) {
			const std::uint32_t fileSize = std::uint32_t(180 + header.size() + body.size());
			std::memcpy(header.data() + 42, &fileSize, 4);
		}
		return file + header + body;
	}

	/** The level file (and in `dataFile` the extension's data file) of an input without its flags byte. */
	inline std::string Build(const std::uint8_t* data, std::size_t size, std::uint8_t flags, std::string& dataFile)
	{
		if ((flags & 2) != 0) {
			return buildFile(data, size, (flags & 4) != 0, dataFile);
		}
		dataFile.clear();
		return std::string(reinterpret_cast<const char*>(data), size);
	}
}
