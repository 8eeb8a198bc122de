#pragma once

// The cinematics' video files (".qzv") in their two layouts, and what reads and decodes them:
//
// - Legacy ("CineFeed"): a 52-byte header, then blocks (int32 length, bytes) that belong in turn to
//   four sub-streams; the blocks of one sub-stream form one raw deflate stream. Sub-stream 0 holds
//   each frame's flag byte and row operations, 1 the copy columns, 2 the copy rows (biased by 127),
//   3 the literal pixels and the palettes. The four are read through one shared 64 KiB read cache
//   (ChunkedStream, LegacyVideoStreams).
// - Native: the common content header (type 8), the video's numbers and an extension to skip, then
//   frame records (uint32 size, bytes), streamed through a 256 KiB ring buffer that a background
//   thread fills (RingBuffer).
//
// Both carry 8-bit indexed frames of one size, encoded against the previous frame, and palettes of
// 256 entries of four bytes (red, green, blue, an ignored byte). The cinematics player owns the
// file; the fuzz targets read and decode it through the same functions, without the player.

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/Stream.h"
#include "Vorn/Threading/Thread.h"

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>

namespace Zelk2::Formats
{
	/** A video file is at least this long... */
	inline constexpr std::int64_t MinVideoFileSize = 33;
	/** ...and at most this long (64 MiB less one byte). */
	inline constexpr std::int64_t MaxVideoFileSize = 0x3FFFFFF;
	inline constexpr std::int64_t LegacyVideoHeaderSize = 52;
	inline constexpr std::int64_t NativeVideoHeaderSize = 25;
	/** The first bytes of a legacy video. */
	inline constexpr char LegacyVideoSignature[] = "CineFeed";
	/** 256 entries of red, green, blue and a byte that is not used: every colour is opaque. */
	inline constexpr std::int32_t VideoPaletteSize = 1024;
	/** A native frame record holds 1 to this many bytes. */
	inline constexpr std::uint32_t MaxNativeRecordSize = 0x800000;
	/**
		The most pixels a frame of either format may have (4096 × 4096): the player holds two or
		three buffers of them, so a header cannot ask for gigabytes.
	*/
	inline constexpr std::int64_t MaxVideoPixels = 4096 * 4096;
	/** Frame delays are stored in milliseconds; the player counts in frames of 1/60 s. */
	inline constexpr float VideoDelayUnit = 16.666668f;
	inline constexpr std::int32_t LegacySubStreamCount = 4;

	enum class VideoFormat : std::uint8_t
	{
		Legacy,
		Native,
	};

	/** What a video's header says. */
	struct VideoHeader
	{
		VideoFormat Format = VideoFormat::Legacy;
		std::int32_t Width = 0;
		std::int32_t Height = 0;
		/** Milliseconds between frames; 0 until the header's delay was read. */
		std::uint16_t FrameDelay = 0;
		std::int32_t FrameCount = 0;
		/** Where the body begins: the legacy block list, or the first native frame record. */
		std::int64_t BodyOffset = 0;
	};

	/**
		Reads the header of the video `s` (positioned at its start, `size` bytes long) and checks it,
		logging each refusal under the video's `name` ("Cannot load "<name>.qzv" - ..."): a size out
		of range (Assert), an unknown signature, a native version of 2 or more, another pixel format
		or codec, and dimensions that are zero, negative or above MaxVideoPixels, or no frame at all
		(Error). Everything read before a refusal stays in `header`, the frame delay among it. On
		success the stream stands at the body.
	*/
	[[nodiscard]] bool ReadVideoHeader(Haxel::IO::Stream& s, std::int64_t size, Haxel::Containers::StringView name, VideoHeader& header);

	/** One block of a legacy sub-stream: where its bytes lie in the file. */
	struct LegacyVideoChunk
	{
		/** Files are shorter than 64 MiB: 32 bits hold every offset. */
		std::int32_t Offset;
		std::int32_t Size;
	};

	using LegacyVideoChunkList = Haxel::Containers::SmallVector<LegacyVideoChunk, 0>;

	/**
		Reads the legacy block list from `bodyOffset` to the end of the file (`size` bytes) into the
		four sub-streams' lists, in groups of four: a group starts while the position is before the
		end. A block whose length is negative or runs past the end, or whose length field is cut,
		refuses the file (logged under `name`); empty blocks are left out.
	*/
	[[nodiscard]] bool ReadLegacyBlockList(Haxel::IO::Stream& s, std::int64_t size, std::int64_t bodyOffset, Haxel::Containers::StringView name,
		LegacyVideoChunkList (&lists)[LegacySubStreamCount]);

	/** The file and the read cache that the four chunked streams of a legacy video share. */
	struct SharedSource
	{
		static constexpr std::int32_t CacheSize = 65536;
		/** A refill starts this far before the wanted bytes, so that the interleaved streams rarely seek. */
		static constexpr std::int32_t LookBehind = 16384;

		std::unique_ptr<Haxel::IO::Stream> File;
		std::unique_ptr<std::uint8_t[]> Cache;
		/** File offset of the first cached byte. */
		std::int64_t CacheOffset = 0;
		std::int32_t CachedBytes = 0;
	};

	/**
		One legacy sub-stream as a read-only stream: its blocks, concatenated in file order, read
		through the shared source's cache (reads of more than its size go to the file directly).
	*/
	class ChunkedStream final : public Haxel::IO::Stream
	{
	public:
		ChunkedStream() = default;

		/** Makes the stream read `chunks` of `source` from its start. */
		void Reset(SharedSource* source, const LegacyVideoChunkList* chunks);

		/** Forgets the source and the chunks. */
		void Dispose() override;
		/** Begin, Current or End over the total size; any other origin leaves the position. */
		std::int64_t Seek(std::int64_t offset, Haxel::IO::SeekOrigin origin) override;
		std::int64_t GetPosition() const override;
		/** The bytes delivered: up to `size`, fewer at the end of the chunks or of the file. */
		std::int64_t Read(void* destination, std::int64_t size) override;
		/** Not supported. */
		std::int64_t Write(const void* source, std::int64_t size) override;
		[[nodiscard]] bool Flush() override;
		/** While a source is set and there is at least one chunk. */
		bool IsValid() override;
		/** The sum of the chunk sizes. */
		std::int64_t GetSize() const override;
		/** Not supported. */
		std::int64_t SetSize(std::int64_t size) override;

	private:
		SharedSource* _source = nullptr;
		const LegacyVideoChunkList* _chunks = nullptr;
		std::int64_t _totalSize = 0;
		std::int64_t _position = 0;
		std::size_t _currentChunk = 0;
		/** The logical position where the current chunk begins. */
		std::int64_t _chunkStart = 0;

		/** Copies `size` bytes at file offset `offset` through the cache; the bytes copied (fewer when the file ends). */
		std::int64_t ReadThroughCache(std::uint8_t* destination, std::int64_t offset, std::int64_t size);
	};

	/**
		The four inflated sub-streams of an open legacy video: each read through its chunked stream,
		a raw inflater and an 8 KiB buffer. Main thread; made once per player and opened again for
		each video.
	*/
	class LegacyVideoStreams
	{
	public:
		static constexpr std::int32_t BufferSize = 8192;

		LegacyVideoStreams();
		~LegacyVideoStreams();
		LegacyVideoStreams(const LegacyVideoStreams&) = delete;
		LegacyVideoStreams& operator=(const LegacyVideoStreams&) = delete;

		/**
			Takes the video `file` (`size` bytes, its header read), reads its block list after
			`bodyOffset` and makes the four sub-streams readable from their beginnings. False (logged
			under `name`) for a damaged block list or memory that cannot be had.
		*/
		[[nodiscard]] bool Open(std::unique_ptr<Haxel::IO::Stream> file, std::int64_t size, std::int64_t bodyOffset, Haxel::Containers::StringView name);
		/** Drops the file. */
		void Close();

		/**
			Reads `bytes` bytes of sub-stream `index` (0 to 3). When the sub-stream ends first, the rest
			of `destination` is zeros and false is returned; the first such failure is logged, with the
			frame index last set by SetFrameIndex().
		*/
		bool Read(std::int32_t index, void* destination, std::uint32_t bytes);
		/** One byte, straight from the buffer when it has one. */
		bool ReadByte(std::int32_t index, std::uint8_t& value)
		{
			StreamBuffer& buffer = _buffers[index];
			if (buffer.Position < buffer.Valid) {
				value = buffer.Data[buffer.Position++];
				return true;
			}
			return Read(index, &value, 1);
		}
		bool ReadUInt16(std::int32_t index, std::uint16_t& value)
		{
			StreamBuffer& buffer = _buffers[index];
			if (buffer.Valid - buffer.Position >= 2) {
				value = std::uint16_t(buffer.Data[buffer.Position] | (buffer.Data[buffer.Position + 1] << 8));
				buffer.Position += 2;
				return true;
			}
			std::uint8_t bytes[2];
			const bool read = Read(index, bytes, 2);
			value = std::uint16_t(bytes[0] | (bytes[1] << 8));
			return read;
		}

		/** The frame named in the failure message. */
		void SetFrameIndex(std::int32_t frameIndex) noexcept
		{
			_frameIndex = frameIndex;
		}
		/** A read of the current video came up short. */
		bool HasFailed() const noexcept
		{
			return _failed;
		}
		/** The stream of sub-stream `index`, for tests. */
		ChunkedStream& GetChunkedStream(std::int32_t index) noexcept
		{
			return _chunkedStreams[index];
		}

	private:
		struct StreamBuffer
		{
			std::unique_ptr<std::uint8_t[]> Data;
			std::uint32_t Position = 0;
			std::uint32_t Valid = 0;
		};

		SharedSource _source;
		LegacyVideoChunkList _chunks[LegacySubStreamCount];
		ChunkedStream _chunkedStreams[LegacySubStreamCount];
		std::optional<Haxel::IO::Compression::DeflateStream> _inflaters[LegacySubStreamCount];
		StreamBuffer _buffers[LegacySubStreamCount];
		std::int32_t _frameIndex;
		bool _failed;
	};

	/**
		Decodes the next legacy frame from `streams` into `current` (width × height indices) against
		`previous`, the frame shown before; the caller swaps the two buffers first. A flag byte of 1
		brings a new palette into `palette` (VideoPaletteSize bytes) and sets `paletteChanged`. False
		when a read failed: the operations stop there, the failing read's missing bytes counting as
		zeros.
	*/
	bool DecodeLegacyFrame(LegacyVideoStreams& streams, std::int32_t frameIndex, std::uint8_t* current, const std::uint8_t* previous, std::int32_t width,
		std::int32_t height, std::uint8_t* palette, bool& paletteChanged);

	/**
		Decodes a native frame record (`size` bytes) into `frame` (width × height indices, kept where
		no operation writes). Flag bit 0 brings a palette into `palette` and sets `paletteChanged`.
		An undefined operation, or one that runs past the record or the frame, ends the frame
		quietly. False only when the record is too short for the palette it announces (the frame is
		left unchanged).
	*/
	bool DecodeNativeFrame(const std::uint8_t* record, std::uint32_t size, std::uint8_t* frame, std::int32_t width, std::int32_t height,
		std::uint8_t* palette, bool& paletteChanged);

	/**
		The native reader's 256 KiB ring, filled from the video file in 64 KiB chunks, by the
		"Cinematics reader" thread once it runs, or by the main thread before that (and when the
		thread cannot be had). The reader thread only fills; the main thread only takes. The
		counters change under one mutex, with a condition for data and one for space.
	*/
	class RingBuffer
	{
	public:
		static constexpr std::uint32_t Capacity = 0x40000;
		static constexpr std::uint32_t ChunkSize = 0x10000;
		/** The ring starts on this boundary, and the file is read from offsets on it. */
		static constexpr std::uint32_t Alignment = 32;

		/** A frame record taken from the ring: in place when it lies whole and contiguous in it, else copied into the scratch buffer. */
		struct Record
		{
			const std::uint8_t* Data = nullptr;
			std::uint32_t Size = 0;
			bool InPlace = false;
		};

		RingBuffer();
		/** Stops and joins the thread. */
		~RingBuffer();
		RingBuffer(const RingBuffer&) = delete;
		RingBuffer& operator=(const RingBuffer&) = delete;

		/**
			Stops a running thread and starts over on `source` (borrowed) at `offset`: the file is read
			from the offset rounded down to Alignment, and the bytes before `offset` are to be dropped
			(Prime()). False when the ring's memory cannot be had or the seek does not land there.
		*/
		[[nodiscard]] bool Reset(Haxel::IO::Stream* source, std::int64_t offset);
		/** Fills up to two chunks and drops the bytes before the first record; false when they do not arrive. */
		[[nodiscard]] bool Prime();
		/** Starts the reader thread; false when it cannot be had (the main thread fills the ring then). */
		bool StartThread();
		/** Asks the thread to stop, wakes it and joins it; nothing when none runs. */
		void StopThread();

		/** Reads up to one chunk from the source at the write position; the bytes read (0 at the end of the file). */
		std::uint32_t FillChunk();
		/** Waits (thread) or fills (no thread) until `bytes` are in the ring, the file ended or a stop was asked; the bytes in the ring. */
		std::uint32_t WaitForData(std::uint32_t bytes);
		/** Copies `bytes` out of the ring, across its end, waiting or filling as WaitForData() does; false when nothing at all came. */
		bool ReadData(void* destination, std::uint32_t bytes);
		/** Drops `bytes` that are in the ring (at most those). */
		void Consume(std::uint32_t bytes);

		/**
			Takes the next frame record: its size, then its bytes, in place or copied into `scratch`
			(grown, zero-filled, to the record's size). False for a size that cannot be read or is 0 or
			above MaxNativeRecordSize, for a record that does not arrive whole, and for scratch memory
			that cannot be had. An in-place record is released by ReleaseRecord() once decoded.
		*/
		bool TakeRecord(std::unique_ptr<std::uint8_t[]>& scratch, std::uint32_t& scratchCapacity, Record& record);
		/** Drops an in-place record from the ring; nothing for a copied one. */
		void ReleaseRecord(const Record& record);

		/** One chunk of free space and no thread filling: the main thread may fill a chunk itself. */
		bool CanFillOnMainThread();

		bool IsThreadRunning() const noexcept
		{
			return _threadRunning;
		}
		bool IsEndOfFile();
		std::uint32_t GetFilled();
		/** The file offset the ring has read up to. */
		std::int64_t GetFileOffset();

	private:
		Haxel::IO::Stream* _source;
		std::unique_ptr<std::uint8_t[]> _allocation;
		std::uint8_t* _ring;
		std::uint32_t _readPosition;
		std::uint32_t _writePosition;
		std::uint32_t _filled;
		std::uint32_t _bytesToDrop;
		std::int64_t _fileOffset;
		bool _endOfFile;
		bool _threadRunning;
		bool _stopRequested;
		Vorn::Thread _thread;
		std::mutex _mutex;
		std::condition_variable _dataAvailable;
		std::condition_variable _spaceAvailable;

		/** The thread's body: fills chunks while there is space, until the end of the file or a stop. */
		static void OnReaderThread(void* ring);
		/** Adds what a chunk read brought; the lock is held. */
		void CommitChunk(std::uint32_t bytes);
	};
}
