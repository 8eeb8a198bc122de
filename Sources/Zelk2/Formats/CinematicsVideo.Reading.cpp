// Reading the bodies of the two video layouts: the legacy sub-streams through their chunked
// streams, inflaters and buffers, and the native frame records through the ring buffer and its
// reader thread.

#include "Zelk2/Formats/CinematicsVideo.h"

#include "Shared/Base/Log.h"

#include <algorithm>
#include <cstring>
#include <new>

using Haxel::Containers::StringView;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Zelk2::Formats
{
	// ---- ChunkedStream --------------------------------------------------------------------------

	void ChunkedStream::Reset(SharedSource* source, const LegacyVideoChunkList* chunks)
	{
		_source = source;
		_chunks = chunks;
		_totalSize = 0;
		if (chunks != nullptr) {
			for (const LegacyVideoChunk& chunk : *chunks) {
				_totalSize += chunk.Size;
			}
		}
		_position = 0;
		_currentChunk = 0;
		_chunkStart = 0;
	}

	void ChunkedStream::Dispose()
	{
		_source = nullptr;
		_chunks = nullptr;
	}

	std::int64_t ChunkedStream::Seek(std::int64_t offset, SeekOrigin origin)
	{
		std::int64_t target;
		switch (origin) {
			case SeekOrigin::Begin: target = offset; break;
			case SeekOrigin::Current: target = _position + offset; break;
			case SeekOrigin::End: target = _totalSize + offset; break;
			default: return _position;
		}
		// A negative target is refused with the position unchanged, while one past the end is
		// accepted: Read() then walks off the last chunk and delivers 0 bytes.
		if (target < 0) {
			return OutOfRange;
		}
		_position = target;
		return _position;
	}

	std::int64_t ChunkedStream::GetPosition() const
	{
		return _position;
	}

	std::int64_t ChunkedStream::Read(void* destination, std::int64_t size)
	{
		if (_source == nullptr || _chunks == nullptr || _source->File == nullptr || size <= 0) {
			return 0;
		}
		// The chunk cursor only walks forward, and Seek() does not touch it. After a seek to
		// before the current chunk, the walk starts again from the first one.
		if (_position < _chunkStart) {
			_currentChunk = 0;
			_chunkStart = 0;
		}
		std::uint8_t* out = static_cast<std::uint8_t*>(destination);
		std::int64_t delivered = 0;
		while (delivered < size && _currentChunk < _chunks->size()) {
			const LegacyVideoChunk& chunk = (*_chunks)[_currentChunk];
			// Skips the chunks that end at or before the position. With chunks of 100 and 50 bytes
			// and position 120, the first is passed, _chunkStart becomes 100, and the read starts
			// 20 bytes into the second with at most 30 to take.
			if (_chunkStart + chunk.Size <= _position) {
				_chunkStart += chunk.Size;
				_currentChunk++;
				continue;
			}
			const std::int64_t inChunk = _position - _chunkStart;
			const std::int64_t wanted = std::min(size - delivered, std::int64_t(chunk.Size) - inChunk);
			const std::int64_t offset = std::int64_t(chunk.Offset) + inChunk;
			std::int64_t n;
			if (wanted <= SharedSource::CacheSize) {
				n = ReadThroughCache(out + delivered, offset, wanted);
			} else {
				// Larger than the whole cache: straight from the file, and the cache no longer tells the truth about the file position.
				_source->CachedBytes = 0;
				n = (_source->File->Seek(offset, SeekOrigin::Begin) == offset ? _source->File->ReadFully(out + delivered, wanted) : 0);
			}
			if (n <= 0) {
				break;
			}
			_position += n;
			delivered += n;
		}
		return delivered;
	}

	std::int64_t ChunkedStream::ReadThroughCache(std::uint8_t* destination, std::int64_t offset, std::int64_t size)
	{
		SharedSource& source = *_source;
		if (source.Cache == nullptr) {
			return 0;
		}
		// The cache is refilled unless it holds the whole range, even when it holds its beginning.
		// For offset 100000 the refill starts at 83616 and reaches 149152 at most, so only 49152
		// bytes from the offset on are there; a longer request comes back short and the loop in
		// Read() asks again for the rest.
		if (offset < source.CacheOffset || offset + size > source.CacheOffset + source.CachedBytes) {
			// The four streams take turns: keep some of what lies before, where another stream may read next.
			const std::int64_t start = std::max<std::int64_t>(offset - SharedSource::LookBehind, 0);
			source.CacheOffset = start;
			// Emptied before the seek, so that a failed seek leaves no old bytes passing for those
			// at the new offset; the count below is then 0 or less and nothing is copied.
			source.CachedBytes = 0;
			if (source.File->Seek(start, SeekOrigin::Begin) == start) {
				source.CachedBytes = std::int32_t(std::max<std::int64_t>(source.File->ReadFully(source.Cache.get(), SharedSource::CacheSize), 0));
			}
		}
		const std::int64_t available = source.CacheOffset + source.CachedBytes - offset;
		const std::int64_t n = std::min(size, available);
		if (n <= 0) {
			return 0;
		}
		std::memcpy(destination, source.Cache.get() + (offset - source.CacheOffset), std::size_t(n));
		return n;
	}

	std::int64_t ChunkedStream::Write(const void*, std::int64_t)
	{
		return Invalid;
	}

	bool ChunkedStream::Flush()
	{
		return true;
	}

	bool ChunkedStream::IsValid()
	{
		return _source != nullptr && _chunks != nullptr && !_chunks->empty();
	}

	std::int64_t ChunkedStream::GetSize() const
	{
		return _totalSize;
	}

	std::int64_t ChunkedStream::SetSize(std::int64_t)
	{
		return Invalid;
	}

	// ---- LegacyVideoStreams ---------------------------------------------------------------------

	LegacyVideoStreams::LegacyVideoStreams() : _frameIndex(0), _failed(false) {}

	LegacyVideoStreams::~LegacyVideoStreams()
	{
		Close();
	}

	bool LegacyVideoStreams::Open(std::unique_ptr<Stream> file, std::int64_t size, std::int64_t bodyOffset, StringView name)
	{
		// Closing first detaches the chunked streams from the block lists, which are about to be
		// cleared and filled again. A failure further down therefore leaves the object closed.
		Close();
		if (file == nullptr || !ReadLegacyBlockList(*file, size, bodyOffset, name, _chunks)) {
			return false;
		}
		// Made once, kept for the next video.
		bool allocated = true;
		if (_source.Cache == nullptr) {
			_source.Cache.reset(new (std::nothrow) std::uint8_t[SharedSource::CacheSize]());
			allocated = (_source.Cache != nullptr);
		}
		for (StreamBuffer& buffer : _buffers) {
			if (buffer.Data == nullptr) {
				buffer.Data.reset(new (std::nothrow) std::uint8_t[BufferSize]());
				allocated = allocated && (buffer.Data != nullptr);
			}
		}
		if (!allocated) {
			LOGE("Cannot load \"{}.qzv\" - Out of memory", name);
			return false;
		}
		_source.File = std::move(file);
		_source.CacheOffset = 0;
		_source.CachedBytes = 0;
		for (std::int32_t i = 0; i < LegacySubStreamCount; i++) {
			// The chunked stream is pointed at its blocks before an inflater is made on it. It
			// keeps only pointers to _source and _chunks[i], which as members stay in place until
			// Close() detaches them.
			_chunkedStreams[i].Reset(&_source, &_chunks[i]);
			_inflaters[i].emplace(_chunkedStreams[i], -1, true);
			_buffers[i].Position = 0;
			_buffers[i].Valid = 0;
		}
		_frameIndex = 0;
		_failed = false;
		return true;
	}

	// The read cache and the four buffers keep their memory for the next Open(). A Read() after
	// this finds no inflater, so it gives zeros and returns false.
	void LegacyVideoStreams::Close()
	{
		// The inflaters read from the chunked streams, which read from the file: gone in that order.
		for (std::int32_t i = 0; i < LegacySubStreamCount; i++) {
			_inflaters[i].reset();
			_chunkedStreams[i].Reset(nullptr, nullptr);
			_buffers[i].Position = 0;
			_buffers[i].Valid = 0;
		}
		_source.File.reset();
		_source.CachedBytes = 0;
	}

	bool LegacyVideoStreams::Read(std::int32_t index, void* destination, std::uint32_t bytes)
	{
		std::uint8_t* out = static_cast<std::uint8_t*>(destination);
		StreamBuffer& buffer = _buffers[index];
		std::uint32_t done = 0;
		while (done < bytes) {
			// Refills only once the buffer is used up, so a request may be pieced together from
			// its tail and one or more refills. An inflater error counts as 0 bytes and so looks
			// the same as the end of the sub-stream.
			if (buffer.Position >= buffer.Valid) {
				buffer.Position = 0;
				buffer.Valid = 0;
				if (_inflaters[index].has_value() && buffer.Data != nullptr) {
					const std::int64_t inflated = _inflaters[index]->Read(buffer.Data.get(), BufferSize);
					buffer.Valid = std::uint32_t(std::max<std::int64_t>(inflated, 0));
				}
				if (buffer.Valid == 0) {
					// Callers such as ReadUInt16() use the destination whatever the result, so it
					// must not stay uninitialised.
					std::memset(out + done, 0, bytes - done);
					if (!_failed) {
						_failed = true;
						LOGE("Failed to read {} bytes from stream {} at frame {}", bytes, index, _frameIndex);
					}
					return false;
				}
			}
			const std::uint32_t n = std::min(bytes - done, buffer.Valid - buffer.Position);
			std::memcpy(out + done, buffer.Data.get() + buffer.Position, n);
			buffer.Position += n;
			done += n;
		}
		return true;
	}

	// ---- RingBuffer -----------------------------------------------------------------------------

	RingBuffer::RingBuffer()
		: _source(nullptr), _ring(nullptr), _readPosition(0), _writePosition(0), _filled(0), _bytesToDrop(0), _fileOffset(0), _endOfFile(false),
		  _threadRunning(false), _stopRequested(false)
	{
	}

	RingBuffer::~RingBuffer()
	{
		StopThread();
	}

	bool RingBuffer::Reset(Stream* source, std::int64_t offset)
	{
		// The thread reads from the old source without holding the lock, so it must be joined
		// before the source and the counters change.
		StopThread();
		if (_allocation == nullptr) {
			_allocation.reset(new (std::nothrow) std::uint8_t[Capacity + Alignment]());
			if (_allocation == nullptr) {
				return false;
			}
			const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(_allocation.get());
			// The spare Alignment bytes leave room for this shift: an address 8 past a 32-byte
			// boundary moves on by 24, and one already on it by 0.
			_ring = _allocation.get() + (Alignment - address % Alignment) % Alignment;
		}
		const std::int64_t start = std::max<std::int64_t>(offset, 0);
		// An offset of 100 is read from 96, leaving 4 bytes to drop; an offset of 25 is read from
		// 0, leaving 25.
		const std::int64_t aligned = start - start % Alignment;
		std::lock_guard<std::mutex> lock(_mutex);
		_source = source;
		_readPosition = 0;
		_writePosition = 0;
		_filled = 0;
		_bytesToDrop = std::uint32_t(start - aligned);
		_fileOffset = aligned;
		_endOfFile = false;
		_stopRequested = false;
		return source != nullptr && source->Seek(aligned, SeekOrigin::Begin) == aligned;
	}

	bool RingBuffer::Prime()
	{
		for (std::int32_t i = 0; i < 2 && CanFillOnMainThread(); i++) {
			FillChunk();
		}
		const std::uint32_t drop = _bytesToDrop;
		if (WaitForData(drop) < drop) {
			return false;
		}
		Consume(drop);
		// Cleared so that a second Prime() without a Reset() between drops nothing from the
		// records.
		_bytesToDrop = 0;
		return true;
	}

	// _threadRunning means started and not yet joined: it stays true after the thread has ended by
	// itself at the end of the file, until StopThread() clears it. Waiting is still sound then,
	// because _endOfFile ends the wait.
	bool RingBuffer::StartThread()
	{
		if (_threadRunning || _source == nullptr) {
			return _threadRunning;
		}
		{
			std::lock_guard<std::mutex> lock(_mutex);
			_stopRequested = false;
			_threadRunning = true;
		}
		if (!_thread.Run(&OnReaderThread, this)) {
			std::lock_guard<std::mutex> lock(_mutex);
			_threadRunning = false;
			return false;
		}
		return true;
	}

	void RingBuffer::StopThread()
	{
		if (!_threadRunning) {
			return;
		}
		{
			std::lock_guard<std::mutex> lock(_mutex);
			// Set under the lock, so that the thread cannot miss it between testing its loop
			// condition and going to sleep.
			_stopRequested = true;
		}
		_dataAvailable.notify_all();
		_spaceAvailable.notify_all();
		// Joined without the lock, which the thread needs to commit a read in progress and to see
		// the request; holding it here would deadlock. Such a read is finished and counted before
		// the thread ends.
		static_cast<void>(_thread.Join());
		_thread = Vorn::Thread();
		std::lock_guard<std::mutex> lock(_mutex);
		_threadRunning = false;
	}

	void RingBuffer::OnReaderThread(void* argument)
	{
		RingBuffer& ring = *static_cast<RingBuffer*>(argument);
		Vorn::Thread::SetCurrentName("Cinematics reader");
		std::unique_lock<std::mutex> lock(ring._mutex);
		while (!ring._endOfFile && !ring._stopRequested) {
			if (Capacity - ring._filled < ChunkSize) {
				// The wait has no condition of its own: whatever wakes it, the loop tests the stop
				// request and the free space again.
				ring._spaceAvailable.wait(lock);
				continue;
			}
			// The main thread only reads what is filled, so the free part is this thread's alone while it reads.
			const std::uint32_t writePosition = ring._writePosition;
			lock.unlock();
			const std::int64_t read = ring._source->ReadFully(ring._ring + writePosition, ChunkSize);
			lock.lock();
			ring.CommitChunk(std::uint32_t(std::max<std::int64_t>(read, 0)));
			ring._dataAvailable.notify_all();
		}
	}

	// A short read, a failed one included, marks the end of the file, after which nothing more is
	// filled. A file that ends exactly on a chunk boundary takes one more read, of 0 bytes, to be
	// found out. The position wraps by the remainder: a full chunk written at 0x30000 takes it to
	// 0.
	void RingBuffer::CommitChunk(std::uint32_t bytes)
	{
		_filled += bytes;
		_fileOffset += bytes;
		_writePosition = (_writePosition + bytes) % Capacity;
		if (bytes < ChunkSize) {
			_endOfFile = true;
		}
	}

	// Must not be called while the reader thread runs, since both would read the same source into
	// the same place; Prime() and WaitForData() check for that first. A result of 0 can also mean
	// no source or less than one chunk of free space.
	std::uint32_t RingBuffer::FillChunk()
	{
		std::unique_lock<std::mutex> lock(_mutex);
		if (_source == nullptr || _endOfFile || Capacity - _filled < ChunkSize) {
			return 0;
		}
		// A chunk never straddles the ring's end: the capacity is a multiple of the chunk, and only the last, short read leaves the grid.
		const std::uint32_t writePosition = _writePosition;
		lock.unlock();
		const std::uint32_t read = std::uint32_t(std::max<std::int64_t>(_source->ReadFully(_ring + writePosition, ChunkSize), 0));
		lock.lock();
		CommitChunk(read);
		lock.unlock();
		_dataAvailable.notify_all();
		return read;
	}

	std::uint32_t RingBuffer::WaitForData(std::uint32_t bytes)
	{
		std::unique_lock<std::mutex> lock(_mutex);
		if (_threadRunning) {
			// The result is all that is in the ring, which may be more than was asked for, or less
			// after the end of the file or a stop, so callers have to compare it.
			_dataAvailable.wait(lock, [this, bytes]() { return _filled >= bytes || _endOfFile || _stopRequested; });
			return _filled;
		}
		while (_filled < bytes && !_endOfFile && Capacity - _filled >= ChunkSize) {
			// FillChunk() takes the same mutex, which is not recursive.
			lock.unlock();
			FillChunk();
			lock.lock();
		}
		return _filled;
	}

	bool RingBuffer::ReadData(void* destination, std::uint32_t bytes)
	{
		std::uint8_t* out = static_cast<std::uint8_t*>(destination);
		std::uint32_t done = 0;
		while (done < bytes) {
			// Taken in pieces of one chunk at most, so that a request larger than the ring can
			// still be met: each piece frees its space before the next is awaited.
			const std::uint32_t wanted = std::min(bytes - done, ChunkSize);
			const std::uint32_t available = WaitForData(wanted);
			if (available == 0) {
				return false;
			}
			const std::uint32_t n = std::min(wanted, available);
			// A piece that crosses the ring's end is copied in two parts: 4 bytes at position
			// 0x3FFFE are 2 from there and 2 from the ring's start. The bytes are consumed only
			// after the copy, since the reader thread may overwrite them from then on.
			const std::uint32_t first = std::min(n, Capacity - _readPosition);
			std::memcpy(out + done, _ring + _readPosition, first);
			std::memcpy(out + done + first, _ring, n - first);
			Consume(n);
			done += n;
		}
		return true;
	}

	void RingBuffer::Consume(std::uint32_t bytes)
	{
		{
			std::lock_guard<std::mutex> lock(_mutex);
			const std::uint32_t n = std::min(bytes, _filled);
			_readPosition = (_readPosition + n) % Capacity;
			_filled -= n;
		}
		_spaceAvailable.notify_all();
	}

	bool RingBuffer::TakeRecord(std::unique_ptr<std::uint8_t[]>& scratch, std::uint32_t& scratchCapacity, Record& record)
	{
		record = Record{};
		std::uint32_t size = 0;
		if (!ReadData(&size, sizeof(size)) || size == 0 || size > MaxNativeRecordSize) {
			return false;
		}
		// The ring is refilled only when a whole chunk is free, so waiting is certain to progress
		// only for up to 196608 bytes (Capacity less one chunk). A record of 200000 bytes is
		// therefore copied, and so is one of 20000 at position 250000, which would pass the end at
		// 262144.
		if (size <= Capacity - ChunkSize && _readPosition + size <= Capacity) {
			if (WaitForData(size) < size) {
				return false;
			}
			// Not consumed yet: the bytes go on counting as filled, which keeps the reader thread
			// off them until ReleaseRecord().
			record.Data = _ring + _readPosition;
			record.Size = size;
			record.InPlace = true;
			return true;
		}
		if (scratchCapacity < size) {
			scratch.reset(new (std::nothrow) std::uint8_t[size]());
			scratchCapacity = (scratch != nullptr ? size : 0);
			if (scratch == nullptr) {
				return false;
			}
		}
		// ReadData() has already consumed the bytes, so InPlace stays false and releasing the
		// record drops nothing.
		if (!ReadData(scratch.get(), size)) {
			return false;
		}
		record.Data = scratch.get();
		record.Size = size;
		return true;
	}

	// To be called after decoding and before the next TakeRecord(): the record's bytes may be
	// overwritten from here on, and without the call the next size would be read from this
	// record's own bytes.
	void RingBuffer::ReleaseRecord(const Record& record)
	{
		if (record.InPlace) {
			Consume(record.Size);
		}
	}

	bool RingBuffer::CanFillOnMainThread()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return !_threadRunning && _source != nullptr && !_endOfFile && Capacity - _filled >= ChunkSize;
	}

	bool RingBuffer::IsEndOfFile()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _endOfFile;
	}

	std::uint32_t RingBuffer::GetFilled()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _filled;
	}

	// Counts bytes still waiting in the ring too; the next byte to be taken lies GetFilled() bytes
	// before this offset.
	std::int64_t RingBuffer::GetFileOffset()
	{
		std::lock_guard<std::mutex> lock(_mutex);
		return _fileOffset;
	}
}
