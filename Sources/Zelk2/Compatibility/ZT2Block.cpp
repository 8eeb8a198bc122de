#include "Zelk2/Compatibility/ZT2Block.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"

#include <algorithm>
#include <new>
#include <utility>

using Haxel::Containers::StringView;
using Haxel::Containers::StringViewFlags;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;
using Haxel::IO::Compression::DeflateStream;

namespace Zelk2::Compatibility
{
	namespace
	{
		constexpr std::int32_t FileBufferSize = 8192;
		/** Bytes of the zlib header in front of the deflate data; never checked. */
		constexpr std::int32_t ZlibHeaderSize = 2;

		/** Uninitialised storage: every byte that is not read into is cleared by the caller. */
		std::unique_ptr<std::uint8_t[]> allocateBuffer(std::int32_t size)
		{
			return std::unique_ptr<std::uint8_t[]>(new (std::nothrow) std::uint8_t[std::size_t(size)]);
		}
	}

	ZT2Block::ZT2Block(std::unique_ptr<Stream>& stream, std::int32_t packedLength, std::int32_t unpackedLength)
		: _length(0), _position(0)
	{
		if (stream == nullptr) {
			return;
		}

		// A truncated file keeps what it has: the block is built from the bytes that are there.
		const std::int64_t position = stream->GetPosition();
		const std::int64_t size = stream->GetSize();
		if (position >= 0 && position <= size && std::int64_t(packedLength) > size - position) {
			packedLength = std::int32_t(size - position);
		}

		if (packedLength < 0 || unpackedLength < 0) {
			LOGW("Block has invalid length {} (unpacked {})", packedLength, unpackedLength);
			return;
		}

		if (unpackedLength == 0) {
			// A stored block. Its length was cut to the stream above; on a stream of unknown size the
			// same cap as for packed blocks keeps a forged length from allocating gigabytes.
			if (packedLength > MaxUnpackedLength) {
				LOGW("Block has invalid length {} (unpacked {})", packedLength, unpackedLength);
				stream->Seek(packedLength, SeekOrigin::Current);
				return;
			}
			if (packedLength == 0) {
				return;
			}
			_buffer = allocateBuffer(packedLength);
			if (_buffer == nullptr) {
				LOGE("Cannot allocate {} bytes for a block", packedLength);
				stream->Seek(packedLength, SeekOrigin::Current);
				return;
			}
			const std::int64_t read = std::max(stream->ReadFully(_buffer.get(), packedLength), std::int64_t{0});
			std::memset(_buffer.get() + read, 0, std::size_t(packedLength - read));
			_length = packedLength;
			return;
		}

		// Unpacked sizes are capped before anything is allocated, so a forged header cannot ask for more.
		if (unpackedLength > MaxUnpackedLength || packedLength <= 1 || std::int64_t(unpackedLength) > std::int64_t(packedLength) * MaxExpansion) {
			LOGW("Block has invalid unpacked length {} for {} packed bytes", unpackedLength, packedLength);
			stream->Seek(packedLength, SeekOrigin::Current);
			return;
		}

		Inflate(*stream, packedLength, unpackedLength);
	}

	void ZT2Block::Inflate(Stream& stream, std::int32_t packedLength, std::int32_t unpackedLength)
	{
		// The zlib header is skipped unread and the trailing checksum is never verified: the legacy
		// files are read as they are, the data itself is what counts.
		stream.Seek(ZlibHeaderSize, SeekOrigin::Current);

		_buffer = allocateBuffer(unpackedLength);
		if (_buffer == nullptr) {
			LOGE("Cannot allocate {} bytes for a block", unpackedLength);
			stream.Seek(packedLength - ZlibHeaderSize, SeekOrigin::Current);
			return;
		}

		std::int64_t produced;
		bool failed;
		{
			// Leaving this scope moves the stream to the end of the block's packed bytes, however much
			// of the deflate data was used (unless the inflater could not even start).
			DeflateStream inflater(stream, packedLength - ZlibHeaderSize, true);
			produced = std::max(inflater.ReadFully(_buffer.get(), unpackedLength), std::int64_t{0});
			failed = !inflater.IsValid();
		}

		if (failed) {
			// The inflater logged why; the block reads as empty.
			_buffer.reset();
			return;
		}
		// Data that ends early leaves the rest of the block zero.
		std::memset(_buffer.get() + produced, 0, std::size_t(unpackedLength - produced));
		_length = unpackedLength;
	}

	ZT2Block::ZT2Block(ZT2Block&& other) noexcept
		: _buffer(std::move(other._buffer)), _length(other._length), _position(other._position)
	{
		other._length = 0;
		other._position = 0;
	}

	ZT2Block& ZT2Block::operator=(ZT2Block&& other) noexcept
	{
		if (this != &other) {
			_buffer = std::move(other._buffer);
			_length = other._length;
			_position = other._position;
			other._length = 0;
			other._position = 0;
		}
		return *this;
	}

	void ZT2Block::ReadBytes(void* destination, std::int32_t size) noexcept
	{
		if (size <= 0) {
			return;
		}
		auto* target = static_cast<std::uint8_t*>(destination);
		if (_position >= _length) {
			std::memset(target, 0, std::size_t(size));
			_position = ExhaustedPosition;
			return;
		}
		const std::int32_t available = _length - _position;
		if (available < size) {
			std::memcpy(target, _buffer.get() + _position, std::size_t(available));
			std::memset(target + available, 0, std::size_t(size - available));
			_position = ExhaustedPosition;
			return;
		}
		std::memcpy(target, _buffer.get() + _position, std::size_t(size));
		_position += size;
	}

	StringView ZT2Block::ReadString(std::int32_t size, bool stopAtNul) noexcept
	{
		const char* base = reinterpret_cast<const char*>(_buffer.get());
		if (_position >= _length) {
			if (size > 0) {
				_position = ExhaustedPosition;
			}
			return StringView(base, 0, StringViewFlags::None);
		}

		const std::int32_t available = _length - _position;
		const std::int32_t take = std::min(std::max(size, 0), available);
		const bool runsPastEnd = (size > available);
		if (take == 0) {
			return StringView(base + _position, 0, StringViewFlags::None);
		}

		const char* start = base + _position;
		std::size_t viewSize = std::size_t(take);
		if (stopAtNul) {
			const void* nul = std::memchr(start, 0, viewSize);
			if (nul != nullptr) {
				viewSize = std::size_t(static_cast<const char*>(nul) - start);
			}
		} else {
			while (viewSize > 0 && (start[viewSize - 1] == '\0' || start[viewSize - 1] == ' ')) {
				viewSize--;
			}
		}

		_position = (runsPastEnd ? ExhaustedPosition : _position + take);
		return StringView(start, viewSize, StringViewFlags::None);
	}

	std::unique_ptr<Stream> OpenLegacyFile(StringView path)
	{
		std::unique_ptr<Stream> stream = Haxel::IO::FileSystem::OpenRead(path, FileBufferSize);
		if (stream == nullptr || !stream->IsValid()) {
			LOGE("Cannot open file \"{}\" for reading", path);
			return nullptr;
		}
		return stream;
	}

	LegacyFileRefusal::~LegacyFileRefusal()
	{
		if (!_dismissed) {
			LOGW("\"{}\" was not converted", _path);
		}
	}
}
