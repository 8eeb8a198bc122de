#include "Shared/IO/Compression/DeflateStream.h"

#include "Shared/Base/Log.h"
#include "Shared/Base/TraceLogger.h"

#include <algorithm>
#include <cstring>

namespace Haxel::IO::Compression
{
	namespace
	{
		// The version text and structure size handed to zlib's initialisation.
		constexpr const char* ZlibVersion = "1.2.11";
		static_assert(sizeof(z_stream) == 112, "zlib's z_stream is expected to be 112 bytes on x86-64");

		constexpr std::int64_t MaxPiece = INT32_MAX;
		constexpr std::int32_t SkipBufferSize = 4096;
		constexpr std::int64_t GzipBlockSize = 16384;
		constexpr std::int32_t RawWindowBits = -15;
		constexpr std::int32_t ZlibWindowBits = 15;
	}

	// ---- DeflateStream ------------------------------------------------------------------------

	DeflateStream::DeflateStream(Stream& source, std::int32_t compressedSize, bool raw)
		: _source(&source), _size(NotSeekable), _remainingInput(compressedSize < 0 ? -1 : compressedSize),
		  _state(State::Created), _raw(raw)
	{
		std::memset(&_inflater, 0, sizeof(_inflater));
	}

	DeflateStream::~DeflateStream()
	{
		if (_state == State::Initialized || _state == State::Reading) {
			CeaseReading();
		}
	}

	void DeflateStream::InitializeInternal()
	{
		if (_state != State::Created) {
			return;
		}
		const int result = (_raw ? inflateInit2_(&_inflater, RawWindowBits, ZlibVersion, int(sizeof(z_stream)))
								 : inflateInit_(&_inflater, ZlibVersion, int(sizeof(z_stream))));
		if (result != Z_OK) {
			LOGE("Failed to initialize compressed stream with error {}", result);
			_state = State::Failed;
			return;
		}
		_state = State::Initialized;
	}

	std::int64_t DeflateStream::FillInput()
	{
		const std::int64_t wanted = (_remainingInput < 0 ? BufferSize : std::min(_remainingInput, BufferSize));
		if (wanted == 0) {
			return 0;
		}
		const std::int64_t result = _source->Read(_buffer, wanted);
		if (result > 0) {
			if (_remainingInput >= 0) {
				_remainingInput -= std::int32_t(result);
			}
			_inflater.next_in = _buffer;
			_inflater.avail_in = uInt(result);
		}
		return result;
	}

	bool DeflateStream::CeaseReading()
	{
		if (_remainingInput >= 0) {
			// Skip what was never read from the block.
			if (_remainingInput > 0) {
				_source->Seek(_remainingInput, SeekOrigin::Current);
				_remainingInput = 0;
			}
		} else if (_inflater.avail_in > 0) {
			// Step back over what was read past the end of the deflate data.
			_source->Seek(-std::int64_t(_inflater.avail_in), SeekOrigin::Current);
		}
		_inflater.avail_in = 0;

		const int result = inflateEnd(&_inflater);
		if (result != Z_OK) {
			LOGE("Failed to finalize compressed stream with error {}", result);
		}
		_state = State::Finished;
		_size = std::int64_t(_inflater.total_out);
		return result == Z_OK;
	}

	std::int32_t DeflateStream::ReadInternal(void* destination, std::int32_t size)
	{
		if (_state == State::Created) {
			InitializeInternal();
		}
		if (size <= 0 || _state == State::Finished) {
			return 0;
		}
		if (_state == State::Detached || _state == State::Failed) {
			return -1;
		}
		if (_state == State::Initialized) {
			const std::int64_t result = FillInput();
			if (result == 0) {
				// No compressed data at all: an empty stream (a writer that received nothing writes nothing).
				return 0;
			}
			if (result < 0) {
				CeaseReading();
				_state = State::Failed;
				return -1;
			}
			_state = State::Reading;
		}

		_inflater.next_out = static_cast<Bytef*>(destination);
		_inflater.avail_out = uInt(size);
		while (true) {
			const int result = inflate(&_inflater, Z_SYNC_FLUSH);
			const std::int32_t produced = size - std::int32_t(_inflater.avail_out);

			if ((result == Z_OK || result == Z_BUF_ERROR) && produced == 0 && _inflater.avail_in == 0) {
				const std::int64_t filled = FillInput();
				if (filled > 0) {
					continue;
				}
				CeaseReading();
				_state = State::Failed;
				if (filled == 0) {
					// The source ended inside the deflate data: truncated input is a failure, not the end
					// of the data, or a cut-off file would read as complete.
					LOGE("Failed to inflate compressed stream with error {}", Z_BUF_ERROR);
				} else {
					LOGE("Failed to read the underlying stream of a compressed stream");
				}
				return -1;
			}

			if (result == Z_OK) {
				return produced;
			}
			if (result == Z_STREAM_END) {
				return (CeaseReading() ? produced : -1);
			}
			CeaseReading();
			_state = State::Failed;
			if (produced > 0) {
				// The bytes before the fault are handed out; the next read reports the failure.
				return produced;
			}
			LOGE("Failed to inflate compressed stream with error {}", result);
			return -1;
		}
	}

	std::int64_t DeflateStream::ReadLoop(std::uint8_t* destination, std::int64_t size)
	{
		std::int64_t total = 0;
		while (total < size) {
			const std::int32_t piece = std::int32_t(std::min(size - total, MaxPiece));
			const std::int32_t result = ReadInternal(destination + total, piece);
			if (result == 0) {
				break;
			}
			if (result < 0) {
				return (total > 0 ? total : result);
			}
			total += result;
		}
		return total;
	}

	std::int64_t DeflateStream::Read(void* destination, std::int64_t size)
	{
		if (size >= 1) {
			HX_ASSERT(destination != nullptr, 0, "destination is null");
		}
		return ReadLoop(static_cast<std::uint8_t*>(destination), size);
	}

	std::int64_t DeflateStream::Seek(std::int64_t offset, SeekOrigin origin)
	{
		if (origin != SeekOrigin::Current) {
			return OutOfRange;
		}
		HX_ASSERT(offset >= 0, OutOfRange, "Cannot seek to negative values");

		std::uint8_t scratch[SkipBufferSize];
		while (offset > 0) {
			const std::int32_t piece = std::int32_t(std::min(offset, std::int64_t{SkipBufferSize}));
			std::int32_t got = 0;
			while (got < piece) {
				const std::int32_t result = ReadInternal(scratch + got, piece - got);
				if (result <= 0) {
					if (got == 0) {
						return result;
					}
					break;
				}
				got += result;
			}
			offset -= got;
		}
		return GetPosition();
	}

	std::int64_t DeflateStream::GetPosition() const
	{
		return std::int64_t(_inflater.total_out);
	}

	std::int64_t DeflateStream::Write(const void*, std::int64_t)
	{
		return Invalid;
	}

	bool DeflateStream::Flush()
	{
		return true;
	}

	bool DeflateStream::IsValid()
	{
		if (_state == State::Created) {
			InitializeInternal();
		}
		return _state == State::Initialized || _state == State::Reading || _state == State::Finished;
	}

	DeflateStream::WholeResult DeflateStream::InflateWhole(Containers::ArrayView<const std::uint8_t> input,
		Containers::SmallVectorImpl<std::uint8_t>& output, std::size_t limit, std::size_t& size)
	{
		size = 0;
		if (input.empty()) {
			return WholeResult::Inflated;
		}
		z_stream inflater;
		std::memset(&inflater, 0, sizeof(inflater));
		if (inflateInit2_(&inflater, RawWindowBits, ZlibVersion, int(sizeof(z_stream))) != Z_OK) {
			LOGE("Failed to initialize the inflater");
			return WholeResult::Corrupt;
		}
		inflater.next_in = const_cast<Bytef*>(input.data());
		inflater.avail_in = uInt(std::min<std::size_t>(input.size(), UINT32_MAX));
		WholeResult result = WholeResult::Corrupt;
		while (true) {
			if (size == output.size()) {
				if (output.size() >= limit) {
					result = WholeResult::TooLarge;
					break;
				}
				output.resize(std::min(std::max(output.size() * 2, std::size_t(SkipBufferSize)), limit));
			}
			inflater.next_out = output.data() + size;
			inflater.avail_out = uInt(std::min<std::size_t>(output.size() - size, UINT32_MAX));
			// Finishing in one call lets zlib skip its window; a grown buffer simply continues.
			const int status = inflate(&inflater, Z_FINISH);
			size = std::size_t(inflater.total_out);
			if (status == Z_STREAM_END) {
				result = WholeResult::Inflated;
				break;
			}
			if (status != Z_BUF_ERROR || inflater.avail_out != 0) {
				break;
			}
		}
		inflateEnd(&inflater);
		return result;
	}

	std::int64_t DeflateStream::GetSize() const
	{
		return _size;
	}

	std::int64_t DeflateStream::SetSize(std::int64_t)
	{
		return Invalid;
	}

	void DeflateStream::Dispose()
	{
		if (_state == State::Initialized || _state == State::Reading) {
			CeaseReading();
		}
		_source = nullptr;
		_state = State::Detached;
		_size = Invalid;
	}

	std::uint32_t DeflateStream::ReadVariableUint32()
	{
		return IO::Implementation::readVariable<std::uint32_t>([this](std::uint8_t& byte) { return ReadInternal(&byte, 1) >= 1; });
	}

	// ---- DeflateWriter ------------------------------------------------------------------------

	DeflateWriter::DeflateWriter(Stream& target, std::int32_t level, bool raw)
		: _target(&target), _state(State::Empty)
	{
		std::memset(&_deflater, 0, sizeof(_deflater));
		const int result = deflateInit2_(&_deflater, level, Z_DEFLATED, raw ? RawWindowBits : ZlibWindowBits, 8, Z_DEFAULT_STRATEGY,
										 ZlibVersion, int(sizeof(z_stream)));
		if (result != Z_OK) {
			LOGE("Failed to initialize compressed stream with error {}", result);
			_state = State::InitializationFailed;
		}
	}

	DeflateWriter::~DeflateWriter()
	{
		Dispose();
	}

	std::int32_t DeflateWriter::WriteInternal(const void* source, std::int32_t size, bool finish)
	{
		_deflater.next_in = static_cast<Bytef*>(const_cast<void*>(source));
		_deflater.avail_in = uInt(size);
		if (!finish && size == 0) {
			return 0;
		}

		while (true) {
			_deflater.next_out = _buffer;
			_deflater.avail_out = BufferSize;
			const int result = deflate(&_deflater, finish ? Z_FINISH : Z_NO_FLUSH);
			const std::int64_t produced = BufferSize - std::int64_t(_deflater.avail_out);
			if (produced > 0 && _target->Write(_buffer, produced) != produced) {
				// Compressed bytes are lost: whatever follows could not be inflated.
				LOGE("Failed to write the underlying stream of a compressed stream");
				_state = State::Failed;
				return -1;
			}

			if (result == Z_OK) {
				if (finish || _deflater.avail_out == 0 || _deflater.avail_in > 0) {
					continue;
				}
				return size;
			}
			if (result == Z_STREAM_END) {
				return size - std::int32_t(_deflater.avail_in);
			}
			if (result == Z_BUF_ERROR && !finish && _deflater.avail_in == 0) {
				// zlib had nothing left to do: all input is consumed and no output is pending.
				return size;
			}
			LOGE("Failed to deflate uncompressed buffer with error {}", result);
			_state = State::Failed;
			return -1;
		}
	}

	std::int64_t DeflateWriter::Write(const void* source, std::int64_t size)
	{
		if (size < 1) {
			return 0;
		}
		if (_state != State::Empty && _state != State::Writing) {
			return Invalid;
		}
		HX_ASSERT(source != nullptr, 0, "source is null");

		_state = State::Writing;
		const auto* bytes = static_cast<const std::uint8_t*>(source);
		std::int64_t total = 0;
		while (total < size) {
			const std::int32_t piece = std::int32_t(std::min(size - total, MaxPiece));
			const std::int32_t result = WriteInternal(bytes + total, piece, false);
			if (result < 0) {
				return result;
			}
			if (result == 0) {
				break;
			}
			total += result;
		}
		return total;
	}

	void DeflateWriter::Dispose()
	{
		if (_state == State::Writing) {
			// Finishing turns the writer Failed when the target refuses the last bytes.
			WriteInternal(nullptr, 0, true);
		}
		if (_state == State::Empty || _state == State::Writing) {
			const int result = deflateEnd(&_deflater);
			if (result != Z_OK) {
				LOGE("Failed to finalize compressed stream with error {}", result);
			}
			_state = State::Finished;
		} else if (_state == State::Failed) {
			// Releases the deflater after a failed write; a second call finds it released already.
			deflateEnd(&_deflater);
		}
	}

	std::int64_t DeflateWriter::Seek(std::int64_t, SeekOrigin)
	{
		return NotSeekable;
	}

	std::int64_t DeflateWriter::GetPosition() const
	{
		return NotSeekable;
	}

	std::int64_t DeflateWriter::Read(void*, std::int64_t)
	{
		return Invalid;
	}

	bool DeflateWriter::Flush()
	{
		return _state != State::Failed && _state != State::InitializationFailed;
	}

	bool DeflateWriter::IsValid()
	{
		return _state != State::Failed && _state != State::InitializationFailed && _target->IsValid();
	}

	std::int64_t DeflateWriter::GetSize() const
	{
		return NotSeekable;
	}

	std::int64_t DeflateWriter::SetSize(std::int64_t)
	{
		return Invalid;
	}

	std::int64_t DeflateWriter::WriteVariableUint32(std::uint32_t value)
	{
		return IO::Implementation::writeVariable(value, [this](std::uint8_t byte) { DeflateWriter::Write(&byte, 1); });
	}

	// ---- Gzip member --------------------------------------------------------------------------

	namespace
	{
		void putUint32(std::uint8_t* target, std::uint32_t value)
		{
			target[0] = std::uint8_t(value);
			target[1] = std::uint8_t(value >> 8);
			target[2] = std::uint8_t(value >> 16);
			target[3] = std::uint8_t(value >> 24);
		}

		bool writeAll(Stream& output, const void* data, std::int64_t size)
		{
			return size == 0 || output.Write(data, size) == size;
		}

		/** The gzip modification time: the start of this run in seconds, 0 when not recorded. */
		std::uint32_t modificationTime()
		{
			const std::int64_t milliseconds = TraceLogger::GetStartTime();
			return (milliseconds > 0 ? std::uint32_t(milliseconds / 1000) : 0);
		}
	}

	bool WriteGzipMember(Stream& output, Stream& input, Containers::StringView fileName)
	{
		const std::int64_t start = output.GetPosition();
		if (start < 0) {
			// The member length is filled in afterwards, which needs a known position.
			return false;
		}

		// Header (10 bytes), extra length (2), subfield "Dz" with 4 bytes for the member length (8).
		std::uint8_t header[20] = {0x1F, 0x8B, 0x08, 0x0C, 0, 0, 0, 0, 0x00, 0xFF, 0x08, 0x00, 0x44, 0x7A, 0x04, 0x00, 0, 0, 0, 0};
		putUint32(header + 4, modificationTime());
		const std::uint8_t zero = 0;
		if (!writeAll(output, header, sizeof(header)) || !writeAll(output, fileName.data(), std::int64_t(fileName.size())) ||
			!writeAll(output, &zero, 1)) {
			return false;
		}

		uLong crc = crc32(0, nullptr, 0);
		std::uint32_t inputLength = 0;
		// On every early return the writer's destructor finishes or releases it.
		DeflateWriter writer(output, 6, true);
		if (!writer.IsValid()) {
			return false;
		}

		std::uint8_t buffer[GzipBlockSize];
		while (true) {
			const std::int64_t read = input.Read(buffer, GzipBlockSize);
			if (read < 0) {
				// A failing input must not be archived as if it had ended.
				return false;
			}
			if (read == 0) {
				writer.Dispose();
				if (!writer.Flush()) {
					return false;
				}
				std::uint8_t trailer[8];
				putUint32(trailer, std::uint32_t(crc));
				putUint32(trailer + 4, inputLength);
				if (!writeAll(output, trailer, sizeof(trailer))) {
					return false;
				}
				const std::int64_t end = output.GetPosition();
				const std::int64_t memberLength = end - start;
				if (end < 0 || memberLength > std::int64_t(UINT32_MAX)) {
					// The length field cannot hold it; a member with a wrong length would break the archive's scan.
					return false;
				}
				if (output.Seek(start + 16, SeekOrigin::Begin) != start + 16) {
					return false;
				}
				std::uint8_t length[4];
				putUint32(length, std::uint32_t(memberLength));
				if (!writeAll(output, length, sizeof(length))) {
					return false;
				}
				return output.Seek(end, SeekOrigin::Begin) == end;
			}

			crc = crc32(crc, buffer, uInt(read));
			inputLength += std::uint32_t(read);
			if (writer.Write(buffer, read) < read) {
				return false;
			}
		}
	}

	namespace
	{
		// Flag bits of a gzip header; the three highest are reserved and a reader refuses them.
		constexpr std::uint8_t GzipHeaderCrc = 0x02;
		constexpr std::uint8_t GzipExtra = 0x04;
		constexpr std::uint8_t GzipName = 0x08;
		constexpr std::uint8_t GzipComment = 0x10;
		constexpr std::uint8_t GzipReserved = 0xE0;
		constexpr std::int64_t GzipFixedHeaderSize = 10;
		constexpr std::int64_t GzipTrailerSize = 8;

		/** The next bytes of a stream up to a bound, through a buffer of its own; the running CRC-32 of the header while asked. */
		class BoundedReader
		{
		public:
			BoundedReader(Stream& source, std::int64_t length) : _source(source), _remaining(length) {}

			/** Makes at least one byte available; false at the bound or when the source fails. */
			bool Fill()
			{
				if (_next < _end) {
					return true;
				}
				if (_remaining <= 0) {
					return false;
				}
				const std::int64_t read = _source.Read(_buffer, std::min(_remaining, GzipBlockSize));
				if (read <= 0) {
					return false;
				}
				_remaining -= read;
				_next = _buffer;
				_end = _buffer + read;
				return true;
			}

			bool ReadByte(std::uint8_t& byte)
			{
				if (!Fill()) {
					return false;
				}
				byte = *_next++;
				if (_headerCrc) {
					_crc = crc32(_crc, &byte, 1);
				}
				return true;
			}

			bool Skip(std::int64_t count)
			{
				std::uint8_t byte;
				for (; count > 0; count--) {
					if (!ReadByte(byte)) {
						return false;
					}
				}
				return true;
			}

			/** Reads up to and including the next NUL. */
			bool SkipText()
			{
				std::uint8_t byte = 1;
				while (byte != 0) {
					if (!ReadByte(byte)) {
						return false;
					}
				}
				return true;
			}

			void StopHeaderCrc()
			{
				_headerCrc = false;
			}

			std::uint32_t HeaderCrc() const
			{
				return std::uint32_t(_crc);
			}

			/** Hands the buffered bytes to zlib; they count as used. */
			void Give(z_stream& inflater)
			{
				inflater.next_in = _next;
				inflater.avail_in = uInt(_end - _next);
				_next = _end;
			}

			/** Nothing is left before the bound, neither buffered nor unread. */
			bool AtBound() const
			{
				return _next == _end && _remaining == 0;
			}

		private:
			Stream& _source;
			std::int64_t _remaining;
			std::uint8_t* _next = nullptr;
			std::uint8_t* _end = nullptr;
			bool _headerCrc = true;
			uLong _crc = crc32(0, nullptr, 0);
			std::uint8_t _buffer[GzipBlockSize];
		};

		std::uint32_t getUint32(const std::uint8_t* source)
		{
			return std::uint32_t(source[0]) | (std::uint32_t(source[1]) << 8) | (std::uint32_t(source[2]) << 16) | (std::uint32_t(source[3]) << 24);
		}

		/** Walks a member's header as far as its deflate data; false when it is no gzip header or runs past the bound. */
		bool readGzipHeader(BoundedReader& reader)
		{
			std::uint8_t fixed[GzipFixedHeaderSize];
			for (std::uint8_t& byte : fixed) {
				if (!reader.ReadByte(byte)) {
					return false;
				}
			}
			const std::uint8_t flags = fixed[3];
			if (fixed[0] != 0x1F || fixed[1] != 0x8B || fixed[2] != 0x08 || (flags & GzipReserved) != 0) {
				return false;
			}
			if ((flags & GzipExtra) != 0) {
				std::uint8_t low, high;
				if (!reader.ReadByte(low) || !reader.ReadByte(high) || !reader.Skip(std::int64_t(low) | (std::int64_t(high) << 8))) {
					return false;
				}
			}
			if (((flags & GzipName) != 0 && !reader.SkipText()) || ((flags & GzipComment) != 0 && !reader.SkipText())) {
				return false;
			}
			reader.StopHeaderCrc();
			if ((flags & GzipHeaderCrc) != 0) {
				const std::uint16_t expected = std::uint16_t(reader.HeaderCrc());
				std::uint8_t low, high;
				if (!reader.ReadByte(low) || !reader.ReadByte(high) || std::uint16_t(low | (high << 8)) != expected) {
					return false;
				}
			}
			return true;
		}

		/** Inflates the deflate data that fills the rest of the reader's bound; its CRC-32 and size, or false. */
		bool inflateToBound(BoundedReader& reader, std::uint32_t& crc, std::uint32_t& size)
		{
			z_stream inflater;
			std::memset(&inflater, 0, sizeof(inflater));
			if (inflateInit2_(&inflater, RawWindowBits, ZlibVersion, int(sizeof(z_stream))) != Z_OK) {
				return false;
			}
			uLong dataCrc = crc32(0, nullptr, 0);
			std::uint8_t output[GzipBlockSize];
			bool ended = false;
			while (true) {
				if (inflater.avail_in == 0) {
					if (!reader.Fill()) {
						break;
					}
					reader.Give(inflater);
				}
				inflater.next_out = output;
				inflater.avail_out = uInt(sizeof(output));
				const int result = inflate(&inflater, Z_NO_FLUSH);
				dataCrc = crc32(dataCrc, output, uInt(sizeof(output) - inflater.avail_out));
				if (result == Z_STREAM_END) {
					ended = true;
					break;
				}
				// Z_BUF_ERROR only asks for more input, which the next turn gives or finds missing.
				if (result != Z_OK && result != Z_BUF_ERROR) {
					break;
				}
			}
			// Deflate data that ends early leaves bytes before the trailer that no reader would take for one.
			const bool whole = ended && inflater.avail_in == 0 && reader.AtBound();
			crc = std::uint32_t(dataCrc);
			size = std::uint32_t(inflater.total_out);
			inflateEnd(&inflater);
			return whole;
		}
	}

	bool ReadsAsGzipMember(Stream& input, std::int64_t length)
	{
		if (length < GzipFixedHeaderSize + GzipTrailerSize) {
			return false;
		}
		std::uint32_t crc = 0, size = 0;
		BoundedReader reader(input, length - GzipTrailerSize);
		if (!readGzipHeader(reader) || !inflateToBound(reader, crc, size)) {
			return false;
		}
		std::uint8_t trailer[GzipTrailerSize];
		return input.Read(trailer, GzipTrailerSize) == GzipTrailerSize && getUint32(trailer) == crc && getUint32(trailer + 4) == size;
	}
}
