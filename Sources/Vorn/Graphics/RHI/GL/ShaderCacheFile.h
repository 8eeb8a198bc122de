#pragma once

#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Vorn::ShaderCacheFile
{
	// The ".shader" file of the binary shader cache, one per program and device, little-endian:
	// the 8-byte signature, the 16-bit format version, the caller's version of the program text (one
	// byte), then as variable-length 32-bit numbers the driver's binary format, the program's batch
	// size (-1 stored as 0xFFFFFFFF) and the length of the program binary, and last the binary as a
	// raw deflate stream. This part reads and writes files without GL, so it can be fuzzed alone.

	inline constexpr std::uint64_t Signature = 0x20aa8c9ff0bfbbefull;
	inline constexpr std::uint16_t FormatVersion = 0x1001;
	inline constexpr std::int64_t MinFileSize = 21;
	inline constexpr std::int64_t MaxFileSize = 16777216;
	/** The largest program binary stored or loaded: no driver's program comes near it, and a file cannot make a reader allocate more. */
	inline constexpr std::uint32_t MaxBinaryLength = 16777216;

	struct Header
	{
		std::uint8_t version = 0;
		std::uint32_t binaryFormat = 0;
		std::int32_t batchSize = -1;
		std::uint32_t length = 0;
	};

	enum class ReadResult
	{
		Ok,
		/** The file is shorter or longer than a valid one; nothing was read. */
		InvalidSize,
		InvalidSignature,
		UnsupportedFormatVersion,
		/** Written for another version of the program text: a stale entry, not an error. */
		OtherVersion,
		/** A length of 0 or above MaxBinaryLength. */
		InvalidLength,
		/** The compressed binary ended (or was damaged) before `length` bytes came out. */
		TruncatedData,
	};

	/**
		A zero-filled byte buffer that grows to what a load or save needs and never shrinks. The
		cache keeps one for the whole process, so that loading the programs allocates once.
	*/
	class BinaryBuffer
	{
	public:
		/** Replaces the storage by `size` zeroed bytes. */
		void Allocate(std::uint32_t size);
		/** At least `size` bytes: a smaller buffer is replaced by one of exactly that size. False when it cannot be allocated. */
		bool Reserve(std::uint32_t size);

		std::uint8_t* data() noexcept { return _data.get(); }
		std::uint32_t size() const noexcept { return _size; }

	private:
		std::unique_ptr<std::uint8_t[]> _data;
		std::uint32_t _size = 0;
	};

	/**
		Reads a whole file of `fileSize` bytes from `stream`: the header into `header` and, when its
		version is `version` (compared in the one byte it is stored in), the inflated binary into
		`buffer`. Logs what is wrong with a damaged file ("Invalid .shader file", "Unsupported .shader
		file version", "Failed to read binary shader data"); a stale version is not logged.
	*/
	ReadResult Read(Haxel::IO::Stream& stream, std::int64_t fileSize, std::uint64_t version, Header& header, BinaryBuffer& buffer);

	/** Writes a whole file; false when the stream refused bytes (the file is then incomplete). */
	bool Write(Haxel::IO::Stream& stream, std::uint64_t version, const Header& header, const void* binary);
}
