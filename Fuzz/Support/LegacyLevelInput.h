#pragma once

// The input of the fuzz targets that open legacy level files: a flags byte (bit 0 strict, bit 1
// structured, bit 2 keep the header's block lengths), then either the whole file, or chunks of a
// uint32 size and that many bytes: the 82-byte header, the four unpacked blocks, optionally the
// extension stream (uint32 version, then the unpacked stream) and the bytes of the data file
// "-MLLE-Data-1". Structured inputs are packed here, so that mutations reach the reader's decoding
// rather than only the inflater.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace LegacyLevelInput
{
	template<class T>
	inline void put(std::string& out, T value)
	{
		out.append(reinterpret_cast<const char*>(&value), sizeof(T));
	}

	inline std::string pack(const std::string& data)
	{
		uLongf size = compressBound(uLong(data.size()));
		std::string packed(size, '\0');
		if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 1) != Z_OK) {
			return std::string();
		}
		packed.resize(size);
		return packed;
	}

	struct Chunks
	{
		const std::uint8_t* data;
		std::size_t size;
		std::size_t at = 0;

		bool next(std::string& chunk)
		{
			if (size - at < 4) {
				return false;
			}
			std::uint32_t length;
			std::memcpy(&length, data + at, 4);
			at += 4;
			const std::size_t n = std::min<std::size_t>(length, size - at);
			chunk.assign(reinterpret_cast<const char*>(data + at), n);
			at += n;
			return true;
		}
	};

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
			const std::string packed = pack(block);
			if (!keepLengths) {
				const std::int32_t lengths[2] = {std::int32_t(packed.size()), std::int32_t(block.size())};
				std::memcpy(header.data() + 50 + 8 * i, lengths, sizeof(lengths));
			}
			body += packed;
		}

		std::string extension;
		if (chunks.next(extension) && extension.size() >= 4) {
			const std::string stream = extension.substr(4);
			const std::string packed = pack(stream);
			put<std::uint32_t>(body, 0x454C4C4D);
			body.append(extension, 0, 4);
			put<std::uint32_t>(body, std::uint32_t(packed.size()));
			put<std::uint32_t>(body, std::uint32_t(stream.size()));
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
