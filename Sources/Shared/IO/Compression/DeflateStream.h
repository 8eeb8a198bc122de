#pragma once

// Raw deflate reading and writing over other streams (zlib underneath), and the gzip member that
// the log archive is made of. Both streams keep a fixed 16384-byte buffer inside the object, so they
// allocate nothing beyond zlib's own state; they are usually members or locals of their user.

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <type_traits>

#include <zlib.h>

namespace Haxel::IO::Compression
{
	/**
		Read-only stream that inflates deflate data read from a borrowed source stream. The position
		is the number of bytes inflated so far; the size is unknown (-3) until the end of the data has
		been reached. When the data ends (or the stream is disposed) the source is left right after the
		compressed block: with a known compressed size by skipping what was never read, otherwise by
		stepping back over the bytes zlib did not use.

		A read that meets corrupt or truncated data returns the bytes inflated before the fault; the
		next read returns -1.
	*/
	class DeflateStream final : public Stream
	{
	public:
		static constexpr std::int32_t BufferSize = 16384;

		/**
			`compressedSize` is the length of the compressed block in `source`, or -1 when unknown.
			`raw`: raw deflate data; otherwise zlib-wrapped. zlib is not touched until the first read.
			`source` must outlive this stream (or its Dispose()).
		*/
		DeflateStream(Stream& source, std::int32_t compressedSize, bool raw);
		~DeflateStream() override;

		DeflateStream(const DeflateStream&) = delete;
		DeflateStream& operator=(const DeflateStream&) = delete;

		/** Positions the source after the compressed block (when reading had begun) and detaches from it. */
		void Dispose() override;
		/** Forward only, from SeekOrigin::Current, by inflating the skipped bytes. Returns the new position; 0 when the data ends first; -2 for another origin or a negative offset. */
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
		std::int64_t GetPosition() const override;
		/** Bytes inflated; 0 at the end of the data; -1 after a failure or Dispose(). */
		std::int64_t Read(void* destination, std::int64_t size) override;
		std::int64_t Write(const void* source, std::int64_t size) override;
		[[nodiscard]] bool Flush() override;
		/** Initialises the inflater when that has not happened yet. */
		bool IsValid() override;
		/** -3 until the data has ended, then the total inflated size; -1 after Dispose(). */
		std::int64_t GetSize() const override;
		std::int64_t SetSize(std::int64_t size) override;

		/** What InflateWhole() made of its input. */
		enum class WholeResult : std::uint8_t
		{
			/** The deflate data ended within the limit. */
			Inflated,
			/** The output reached the limit before the data ended. */
			TooLarge,
			/** The data is corrupt or cut short: what was inflated before the fault is kept. */
			Corrupt,
		};

		/**
			Inflates the raw deflate block `input`, which arrived whole, into `output` in one pass: zlib
			writes straight into it, without the copies through its window that a stream's reads make.
			`output` grows as needed up to `limit` bytes and is never shrunk (a buffer reused from an
			earlier block keeps its size); `size` receives the bytes inflated. Empty input inflates to
			nothing.
		*/
		static WholeResult InflateWhole(Containers::ArrayView<const std::uint8_t> input, Containers::SmallVectorImpl<std::uint8_t>& output,
			std::size_t limit, std::size_t& size);

		// Helpers bound to this stream: they read through the inflater directly.

		std::uint32_t ReadVariableUint32();
		template<class T>
		T ReadValue()
		{
			static_assert(std::is_trivially_copyable_v<T>);
			T value{};
			ReadLoop(reinterpret_cast<std::uint8_t*>(&value), sizeof(T));
			return value;
		}

	private:
		enum class State : std::uint8_t
		{
			Detached = 0,
			Created = 1,
			Initialized = 2,
			Reading = 3,
			Finished = 4,
			Failed = 5,
		};

		void InitializeInternal();
		/** One inflating step into `destination`; returns the bytes produced, 0 at the end, -1 on failure. */
		std::int32_t ReadInternal(void* destination, std::int32_t size);
		/** Ends inflating and positions the source right after the compressed data; false when zlib's end failed. */
		bool CeaseReading();
		/** Refills the input buffer from the source; the source's result. */
		std::int64_t FillInput();
		std::int64_t ReadLoop(std::uint8_t* destination, std::int64_t size);

		Stream* _source;
		z_stream _inflater;
		std::int64_t _size;
		std::int32_t _remainingInput;
		State _state;
		bool _raw;
		std::uint8_t _buffer[BufferSize];
	};

	/**
		Write-only stream that deflates what is written into it and writes the compressed bytes to a
		borrowed target stream. Nothing reaches the target before the first Write(); Dispose() finishes
		the deflate data, so a writer that never received a byte writes nothing at all.

		Every write to the target is checked: when the target takes fewer bytes than it was given,
		the compressed data is incomplete, so the writer fails for good. Write() then returns -1,
		Flush() returns false and IsValid() is false, also after Dispose().
	*/
	class DeflateWriter final : public Stream
	{
	public:
		static constexpr std::int32_t BufferSize = 16384;

		/**
			`level` is the zlib compression level (0-9). `raw`: raw deflate data; otherwise zlib-wrapped,
			as DeflateStream reads with `raw` false. `target` must outlive this writer (or its Dispose()).
		*/
		DeflateWriter(Stream& target, std::int32_t level, bool raw);
		~DeflateWriter() override;

		DeflateWriter(const DeflateWriter&) = delete;
		DeflateWriter& operator=(const DeflateWriter&) = delete;

		/** Finishes the deflate data (when anything was written) and releases the deflater. */
		void Dispose() override;
		/** Always -3. */
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
		/** Always -3. */
		std::int64_t GetPosition() const override;
		/** Always -1. */
		std::int64_t Read(void* destination, std::int64_t size) override;
		/** Bytes taken; -1 once finished, when initialisation failed, or when the target refused compressed bytes. */
		std::int64_t Write(const void* source, std::int64_t size) override;
		/** Writes nothing (deflate output stays buffered until Dispose()); false once the writer has failed. */
		[[nodiscard]] bool Flush() override;
		/** Initialisation succeeded, no write to the target failed, and the target is valid. */
		bool IsValid() override;
		/** Always -3. */
		std::int64_t GetSize() const override;
		/** Always -1. */
		std::int64_t SetSize(std::int64_t size) override;

		// Helpers bound to this writer: once it has finished or failed, bytes are dropped and
		// WriteValue() returns -1.

		std::int64_t WriteVariableUint32(std::uint32_t value);
		template<class T>
		std::int64_t WriteValue(const T& value)
		{
			static_assert(std::is_trivially_copyable_v<T>);
			return DeflateWriter::Write(&value, sizeof(T));
		}

	private:
		enum class State : std::uint8_t
		{
			Empty = 0,
			Writing = 1,
			Finished = 2,
			InitializationFailed = 3,
			Failed = 4,
		};

		/** Deflates `size` bytes (or finishes) and writes the output to the target; the bytes consumed, or -1. */
		std::int32_t WriteInternal(const void* source, std::int32_t size, bool finish);

		Stream* _target;
		z_stream _deflater;
		State _state;
		std::uint8_t _buffer[BufferSize];
	};

	/**
		Compresses the rest of `input` into one gzip member (RFC 1952) appended at the current
		position of `output`, which must be seekable. The header carries the file name and an extra
		subfield "Dz" holding the whole member's length, so that an archive of members can be walked
		without inflating anything. Returns false when anything could not be read or written; the
		output then holds an incomplete member that the caller removes.
	*/
	[[nodiscard]] bool WriteGzipMember(Stream& output, Stream& input, Containers::StringView fileName);

	/**
		Reads the next `length` bytes of `input` as one whole gzip member (RFC 1952), any member and
		not only ours: a header with the optional fields its flags announce (and its CRC-16 when it
		carries one), deflate data that ends exactly where the 8-byte trailer begins, and a trailer
		whose CRC-32 and size are those of the inflated data, which is dropped as it comes. False for
		anything else, and nothing is logged: what a member that does not read means is the caller's
		to say. Reads at most `length` bytes; the position of `input` afterwards is unspecified.
	*/
	[[nodiscard]] bool ReadsAsGzipMember(Stream& input, std::int64_t length);
}
