#pragma once
// Helpers shared by the fuzz targets.

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace Fuzzing
{
	/** Ends the run as a crash when an expectation of a fuzz target does not hold. */
	inline void Require(bool condition)
	{
		if (!condition) {
			__builtin_trap();
		}
	}

	/**
		A file path private to this process, for readers that only open paths. The caller removes the
		file after every input: libFuzzer may end the process without running exit handlers.
	*/
	inline std::string WriteTemporaryFile(const char* name, const std::uint8_t* data, std::size_t size)
	{
		const std::string path = "/tmp/" + std::string(name) + "." + std::to_string(::getpid());
		FILE* out = std::fopen(path.c_str(), "wb");
		if (out == nullptr) {
			return {};
		}
		const bool written = (size == 0 || std::fwrite(data, 1, size, out) == size);
		if (std::fclose(out) != 0 || !written) {
			::unlink(path.c_str());
			return {};
		}
		return path;
	}

	/** Writes `bytes` to `path`, best effort: a reader then fails on the missing or short file. */
	inline void WriteFile(const std::string& path, const std::string& bytes)
	{
		FILE* out = std::fopen(path.c_str(), "wb");
		if (out != nullptr) {
			std::fwrite(bytes.data(), 1, bytes.size(), out);
			std::fclose(out);
		}
	}

	/**
		A folder private to this process, for readers that open several files beside each other. It
		is created on the first call; the files in it are the caller's to remove after every input.
	*/
	inline const std::string& ScratchFolder(const char* name)
	{
		static const std::string path = [name] {
			static std::string p = "/tmp/" + std::string(name) + "." + std::to_string(::getpid());
			::mkdir(p.c_str(), 0700);
			// Best effort: libFuzzer leaves through exit() when a run ends, not after a crash.
			std::atexit([] { ::rmdir(p.c_str()); });
			return p;
		}();
		return path;
	}

	/** Appends the bytes of `value` as they lie in memory (little-endian here). */
	template<class T>
	inline void Put(std::string& out, T value)
	{
		out.append(reinterpret_cast<const char*>(&value), sizeof(T));
	}

	/**
		Deflates `data` as the legacy formats store their blocks. Structured inputs pack their blocks
		here, so that mutations reach a reader's decoding rather than only the inflater.
	*/
	inline std::string Pack(const std::string& data)
	{
		uLongf size = compressBound(uLong(data.size()));
		std::string packed(size, '\0');
		if (compress2(reinterpret_cast<Bytef*>(packed.data()), &size, reinterpret_cast<const Bytef*>(data.data()), uLong(data.size()), 1) != Z_OK) {
			return std::string();
		}
		packed.resize(size);
		return packed;
	}

	/** Cuts an input into chunks of a uint32 size and that many bytes; the last one may be short. */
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
}
