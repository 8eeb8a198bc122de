/*
 * Stores one program binary behind a short header and reads it back. Read() checks field by field
 * and stops at the first mismatch, so the buffer is not touched until the length has passed its
 * limits. Write() has to emit the fields in the order Read() takes them.
 */
#include "Vorn/Graphics/RHI/GL/ShaderCacheFile.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"

#include <new>

namespace Vorn::ShaderCacheFile
{
	void BinaryBuffer::Allocate(std::uint32_t size)
	{
		// A size of 0 still allocates one byte, so a null pointer means only that the allocation
		// failed.
		_data.reset(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]());
		_size = (_data != nullptr ? size : 0);
	}

	bool BinaryBuffer::Reserve(std::uint32_t size)
	{
		// Growing drops the old contents: a buffer of 100 bytes asked for 300 becomes 300 zeroed
		// ones, but asked for 50 it stays as it is.
		if (_size >= size && _data != nullptr) {
			return true;
		}
		Allocate(size);
		return _data != nullptr && _size >= size;
	}

	ReadResult Read(Haxel::IO::Stream& stream, std::int64_t fileSize, std::uint64_t version, Header& header, BinaryBuffer& buffer)
	{
		if (fileSize < MinFileSize || fileSize > MaxFileSize) {
			LOGW("Invalid .shader file");
			return ReadResult::InvalidSize;
		}
		if (stream.ReadValue<std::uint64_t>() != Signature) {
			LOGW("Invalid .shader file");
			return ReadResult::InvalidSignature;
		}
		if (stream.ReadValue<std::uint16_t>() != FormatVersion) {
			LOGW("Unsupported .shader file version");
			return ReadResult::UnsupportedFormatVersion;
		}
		// Stored as its low byte, so it is compared as one byte too.
		header.version = stream.ReadValue<std::uint8_t>();
		// Only the low byte counts: versions 0x105 and 0x205 are both stored as 5 and match.
		if (header.version != std::uint8_t(version)) {
			return ReadResult::OtherVersion;
		}
		header.binaryFormat = stream.ReadVariableUint32();
		header.batchSize = std::int32_t(stream.ReadVariableUint32());
		header.length = stream.ReadVariableUint32();
		if (header.length == 0) {
			HX_LOG_AT(Assert, "Invalid .shader file");
			return ReadResult::InvalidLength;
		}
		if (header.length > MaxBinaryLength) {
			LOGW("Invalid .shader file");
			return ReadResult::InvalidLength;
		}
		if (!buffer.Reserve(header.length)) {
			return ReadResult::InvalidLength;
		}

		Haxel::IO::Compression::DeflateStream inflater(stream, -1, true);
		if (inflater.ReadFully(buffer.data(), header.length) != std::int64_t(header.length)) {
			HX_LOG_AT(Assert, "Failed to read binary shader data");
			return ReadResult::TruncatedData;
		}
		return ReadResult::Ok;
	}

	bool Write(Haxel::IO::Stream& stream, std::uint64_t version, const Header& header, const void* binary)
	{
		// The results are gathered with &=, so a refused field does not stop the later writes but
		// still makes the answer false.
		bool written = stream.WriteValue(Signature) == sizeof(Signature);
		written &= stream.WriteValue(FormatVersion) == sizeof(FormatVersion);
		written &= stream.WriteValue(std::uint8_t(version)) == 1;
		stream.WriteVariableUint32(header.binaryFormat);
		stream.WriteVariableUint32(std::uint32_t(header.batchSize));
		stream.WriteVariableUint32(header.length);

		Haxel::IO::Compression::DeflateWriter deflater(stream, 9, true);
		written &= deflater.Write(binary, header.length) == std::int64_t(header.length);
		// Disposed before the checks, so that an error while finishing the compressed data counts
		// too.
		deflater.Dispose();
		written &= deflater.IsValid();
		return written && stream.IsValid();
	}
}
