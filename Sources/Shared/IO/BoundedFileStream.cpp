/*
 * Serves reads from a fixed byte range of a file through a stream that is recycled from one range
 * to the next. The constructor obtains a stream and moves it to the range's start, Seek and Read
 * translate and limit file positions, and Dispose passes the stream on. The current position lives
 * only in the file stream. A null `_fileStream` marks a window that was disposed or built without
 * a pool.
 */
#include "Shared/IO/BoundedFileStream.h"

#include "Shared/Base/Log.h"

#include <algorithm>

namespace Haxel::IO
{
	FileStreamPool::FileStreamPool(Containers::StringView path)
		: _path(path)
	{
	}

	FileStreamPool::~FileStreamPool() = default;

	std::unique_ptr<FileStream> FileStreamPool::TakeIdle()
	{
		Vorn::SpinLock::Guard guard(_lock);
		// The move leaves `_idle` null, so a second window opened meanwhile finds nothing and
		// opens its own stream.
		return std::move(_idle);
	}

	std::unique_ptr<FileStream> FileStreamPool::PutIdle(std::unique_ptr<FileStream> stream)
	{
		{
			Vorn::SpinLock::Guard guard(_lock);
			std::swap(_idle, stream);
		}
		return stream;
	}

	BoundedFileStream::BoundedFileStream(std::shared_ptr<FileStreamPool> pool, std::int64_t offset, std::uint32_t size, std::int32_t bufferSize)
		: _offset(offset), _size(size)
	{
		if (pool != nullptr) {
			_fileStream = pool->TakeIdle();
			if (_fileStream != nullptr) {
				_fileStream->ResizeBuffer(bufferSize);
			} else {
				_fileStream = std::make_unique<FileStream>(pool->GetPath(), FileAccess::Read | FileAccess::RegularOnly, bufferSize);
			}
		}
		_pool = std::move(pool);
		if (_fileStream != nullptr) {
			// A recycled stream still stands where its previous window left it.
			_fileStream->Seek(offset, SeekOrigin::Begin);
		}
	}

	BoundedFileStream::~BoundedFileStream()
	{
		Dispose();
	}

	void BoundedFileStream::Dispose()
	{
		if (_fileStream == nullptr) {
			return;
		}
		// A stream that is no longer valid is closed, so the next window does not inherit it.
		if (_pool == nullptr || !_fileStream->IsValid()) {
			_fileStream.reset();
		} else {
			// The replaced idle stream is closed here, outside the pool's lock.
			std::unique_ptr<FileStream> evicted = _pool->PutIdle(std::move(_fileStream));
		}
		_pool.reset();
	}

	std::int64_t BoundedFileStream::Seek(std::int64_t offset, SeekOrigin origin)
	{
		if (_fileStream == nullptr) {
			return Invalid;
		}
		// Offsets come from archive indexes: every sum is checked so that hostile values cannot wrap.
		std::int64_t end;
		if (__builtin_add_overflow(_offset, _size, &end)) {
			return OutOfRange;
		}
		std::int64_t base;
		switch (origin) {
			case SeekOrigin::Begin: base = _offset; break;
			case SeekOrigin::Current: base = _fileStream->GetPosition(); break;
			case SeekOrigin::End: base = end; break;
			default: return OutOfRange;
		}
		std::int64_t target;
		// The end itself is a valid target. With offset 100 and size 50, Seek(-10, End) gives
		// target 140 and returns 40, while Seek(51, Begin) gives 151 and is refused.
		if (__builtin_add_overflow(base, offset, &target) || target < _offset || target > end) {
			return OutOfRange;
		}
		const std::int64_t result = _fileStream->Seek(target, SeekOrigin::Begin);
		return (result >= _offset ? result - _offset : result);
	}

	std::int64_t BoundedFileStream::GetPosition() const
	{
		if (_fileStream == nullptr) {
			return Invalid;
		}
		return _fileStream->GetPosition() - _offset;
	}

	std::int64_t BoundedFileStream::Read(void* destination, std::int64_t size)
	{
		// Comes first, so an empty read gives 0 even with a null destination or after Dispose().
		if (size <= 0) {
			return 0;
		}
		HX_ASSERT(destination != nullptr, 0, "destination is null");
		if (_fileStream == nullptr) {
			return Invalid;
		}
		// A window that starts before the file (a hostile offset) or a file stream that could not be
		// moved into the window must not read whatever the descriptor happens to point at.
		const std::int64_t position = _fileStream->GetPosition();
		std::int64_t end;
		if (_offset < 0 || position < _offset || __builtin_add_overflow(_offset, _size, &end)) {
			return Invalid;
		}
		// At file position 140 in a window ending at 150, a request for 64 bytes is cut to 10.
		return _fileStream->Read(destination, std::min(size, end - position));
	}

	std::int64_t BoundedFileStream::Write(const void*, std::int64_t)
	{
		return Invalid;
	}

	bool BoundedFileStream::Flush()
	{
		return true;
	}

	bool BoundedFileStream::IsValid()
	{
		return _fileStream != nullptr && _fileStream->IsValid();
	}

	std::int64_t BoundedFileStream::GetSize() const
	{
		return _size;
	}

	std::int64_t BoundedFileStream::SetSize(std::int64_t)
	{
		return Invalid;
	}
}
