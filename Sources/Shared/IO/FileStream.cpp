#include "Shared/IO/FileStream.h"

#include "Shared/Base/Log.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Haxel::IO
{
	namespace Implementation
	{
		const char* GetErrorDescription(std::int32_t errorNumber) noexcept
		{
			switch (errorNumber) {
				case EPERM: return " (Operation not permitted)";
				case ENOENT: return " (No such file or directory)";
				case EIO: return " (Input/output error)";
				case ENXIO: return " (No such device or address)";
				case EAGAIN: return " (Resource temporarily unavailable)";
				case EACCES: return " (Permission denied)";
				case EBUSY: return " (Device or resource busy)";
				case EEXIST: return " (File exists)";
				case ENODEV: return " (No such device)";
				case ENOTDIR: return " (Not a directory)";
				case EISDIR: return " (Is a directory)";
				case EINVAL: return " (Invalid argument)";
				case EFBIG: return " (File too large)";
				case ENOSPC: return " (No space left on device)";
				case ESPIPE: return " (Illegal seek)";
				case EROFS: return " (Read-only file system)";
				case EPIPE: return " (Broken pipe)";
				case ENOTEMPTY: return " (Directory not empty)";
				default: return "";
			}
		}
	}

	using Implementation::GetErrorDescription;

	namespace
	{
		constexpr std::int64_t MaxPiece = INT32_MAX;

		std::atomic<FileStream::OpenFunction> openFunction{nullptr};

		int openFile(const char* path, int flags)
		{
			if (FileStream::OpenFunction open = openFunction.load(std::memory_order_acquire); open != nullptr) {
				return open(path, flags, 0666);
			}
			return ::open64(path, flags, 0666);
		}

		/** Logging may touch errno; callers rely on it holding the failed call's value afterwards. */
		class ErrnoKeeper
		{
		public:
			ErrnoKeeper() noexcept : _value(errno) {}
			~ErrnoKeeper() { errno = _value; }
			int value() const noexcept { return _value; }

		private:
			int _value;
		};

		/**
			Calls `transfer(done)` (one ::read or ::write of the bytes from `done` on) until `size` bytes
			have moved, a call moves nothing, or a call fails (`failed` is set; errno keeps its value).
			Interrupted calls are repeated. With `firstPieceOnly` (pipes and terminals) it stops after the
			first call that moves anything, handing over what arrived instead of waiting for more.
		*/
		template<typename Transfer>
		std::int32_t TransferAll(std::int32_t size, bool firstPieceOnly, bool& failed, Transfer transfer)
		{
			std::int32_t total = 0;
			while (total < size) {
				const ssize_t result = transfer(total);
				if (result < 0) {
					if (errno == EINTR) {
						continue;
					}
					failed = true;
					break;
				}
				if (result == 0) {
					break;
				}
				total += std::int32_t(result);
				if (firstPieceOnly) {
					break;
				}
			}
			return total;
		}

		/**
			Moves `size` bytes through `transfer(offset, piece)` in pieces of at most 2^31 - 1. Returns the
			bytes moved, or the failed piece's result when nothing moved. With `stopAtShortPiece` a piece
			that moves less than asked ends the run: the end of a file, or a pipe that has delivered what
			it had, where asking again would only return 0 or block.
		*/
		template<typename Transfer>
		std::int64_t TransferInPieces(std::int64_t size, bool stopAtShortPiece, Transfer transfer)
		{
			std::int64_t total = 0;
			while (total < size) {
				const std::int32_t piece = std::int32_t(std::min(size - total, MaxPiece));
				const std::int32_t result = transfer(total, piece);
				if (result < 1) {
					return (total > 0 ? total : result);
				}
				total += result;
				if (stopAtShortPiece && result < piece) {
					break;
				}
			}
			return total;
		}
	}

	void FileStream::SetOpenFunction(OpenFunction open) noexcept
	{
		openFunction.store(open, std::memory_order_release);
	}

	FileStream::FileStream(Containers::StringView path, FileAccess mode, std::int32_t bufferSize)
		: _path(path), _size(-1), _filePos(0), _fileDescriptor(-1), _readPos(0), _readLength(0), _writeLength(0),
		  _bufferSize(std::max(bufferSize, std::int32_t{0}))
	{
		Open(mode);
	}

	FileStream::~FileStream()
	{
		Dispose();
	}

	void FileStream::Open(FileAccess mode)
	{
		if (_fileDescriptor >= 0) {
			// Reopening must not leak the descriptor held so far.
			Dispose();
		}

		int flags;
		switch (mode & FileAccess::ReadWrite) {
			case FileAccess::Read: flags = O_RDONLY; break;
			case FileAccess::Write: flags = O_WRONLY | O_CREAT | O_TRUNC; break;
			case FileAccess::ReadWrite: flags = O_RDWR; break;
			default:
				LOGE("Failed to open file \"{}\" because of invalid mode ({})", _path, std::uint32_t(mode));
				return;
		}
		if ((mode & FileAccess::InheritHandle) == FileAccess::None) {
			flags |= O_CLOEXEC;
		}
		const bool regularOnly = (mode & FileAccess::RegularOnly) != FileAccess::None;
		if (regularOnly) {
			// Opening a FIFO for reading waits for a writer; without waiting it opens at once, and the
			// type check below refuses it.
			flags |= O_NONBLOCK;
		}

		const char* path = (_path.data() != nullptr ? _path.data() : "");
		int fd;
		do {
			fd = openFile(path, flags);
		} while (fd < 0 && errno == EINTR);
		if (fd < 0) {
			ErrnoKeeper error;
			LOGE("Failed to open file \"{}\" with error {}{}", _path, error.value(), GetErrorDescription(error.value()));
			return;
		}

		if (regularOnly) {
			struct stat64 status;
			if (::fstat64(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
				LOGE("Failed to open file \"{}\": it is not a regular file", _path);
				::close(fd);
				return;
			}
			// Reads of a regular file never wait anyway; the flag is cleared so that nothing else
			// about the descriptor differs from an ordinary open.
			::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
		}

		if ((mode & FileAccess::Exclusive) != FileAccess::None && ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
			ErrnoKeeper error;
			LOGE("Failed to exclusively lock file \"{}\" with error {}{}", _path, error.value(), GetErrorDescription(error.value()));
			::close(fd);
			return;
		}
		if ((mode & FileAccess::Sequential) != FileAccess::None) {
			::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
		}

		struct stat64 status;
		if (::fstat64(fd, &status) == 0 && S_ISREG(status.st_mode)) {
			_size = status.st_size;
		}
		_fileDescriptor = fd;

		switch (mode & FileAccess::ReadWrite) {
			case FileAccess::Read: LOGD("File \"{}\" opened", _path); break;
			case FileAccess::Write: LOGD("File \"{}\" opened for write", _path); break;
			default: LOGD("File \"{}\" opened for read+write", _path); break;
		}
	}

	std::int32_t FileStream::ReadInternal(void* buffer, std::int32_t size)
	{
		auto* bytes = static_cast<std::uint8_t*>(buffer);
		bool failed = false;
		const std::int32_t total = TransferAll(size, _size < 0, failed, [&](std::int32_t done) {
			return ::read(_fileDescriptor, bytes + done, std::size_t(size - done));
		});
		if (failed) {
			ErrnoKeeper error;
			LOGE("Failed to read from file \"{}\" with error {}{}", _path, error.value(), GetErrorDescription(error.value()));
		}
		_filePos += total;
		return (failed && total == 0 ? -1 : total);
	}

	std::int32_t FileStream::WriteInternal(const void* buffer, std::int32_t size)
	{
		const auto* bytes = static_cast<const std::uint8_t*>(buffer);
		bool failed = false;
		const std::int32_t total = TransferAll(size, _size < 0, failed, [&](std::int32_t done) {
			return ::write(_fileDescriptor, bytes + done, std::size_t(size - done));
		});
		if (failed) {
			ErrnoKeeper error;
			LOGE("Failed to write to file \"{}\" with error {}{}", _path, error.value(), GetErrorDescription(error.value()));
		}
		_filePos += total;
		if (_size >= 0 && _size < _filePos) {
			_size = _filePos;
		}
		return (failed && total == 0 ? -1 : total);
	}

	bool FileStream::WritePending()
	{
		const std::int32_t written = WriteInternal(_buffer.get(), _writeLength);
		if (written < _writeLength) {
			const std::int32_t done = std::max(written, std::int32_t{0});
			std::memmove(_buffer.get(), _buffer.get() + done, std::size_t(_writeLength - done));
			_writeLength -= done;
			return false;
		}
		_writeLength = 0;
		return true;
	}

	bool FileStream::SeekDescriptor(std::int64_t offset, int whence)
	{
		const off64_t result = ::lseek64(_fileDescriptor, offset, whence);
		if (result < 0) {
			ErrnoKeeper error;
			LOGE("Failed to change position in file \"{}\" with error {}{}", _path, error.value(), GetErrorDescription(error.value()));
			return false;
		}
		_filePos = result;
		return true;
	}

	void FileStream::DropReadAhead()
	{
		if (_readPos < _readLength) {
			// A failed step back has been logged; the next access finds the descriptor where it is.
			(void)SeekDescriptor(-std::int64_t(_readLength - _readPos), SEEK_CUR);
		}
		_readPos = 0;
		_readLength = 0;
	}

	void FileStream::EnsureBuffer()
	{
		if (_buffer == nullptr) {
			_buffer.reset(new std::uint8_t[std::size_t(_bufferSize)]());
		}
	}

	void FileStream::ResizeBuffer(std::int32_t bufferSize)
	{
		bufferSize = std::max(bufferSize, std::int32_t{0});
		if (bufferSize == _bufferSize) {
			return;
		}
		if (_writeLength > 0 && !WritePending()) {
			// The unwritten bytes still need the old buffer.
			return;
		}
		DropReadAhead();
		_writeLength = 0;
		_buffer.reset();
		_bufferSize = bufferSize;
	}

	std::int64_t FileStream::ReadDirect(std::uint8_t* destination, std::int64_t size)
	{
		return TransferInPieces(size, true, [&](std::int64_t done, std::int32_t piece) {
			return ReadInternal(destination + done, piece);
		});
	}

	std::int64_t FileStream::WriteDirect(const std::uint8_t* source, std::int64_t size)
	{
		return TransferInPieces(size, false, [&](std::int64_t done, std::int32_t piece) {
			return WriteInternal(source + done, piece);
		});
	}

	std::int64_t FileStream::Read(void* destination, std::int64_t size)
	{
		if (size <= 0) {
			return 0;
		}
		HX_ASSERT(destination != nullptr, 0, "destination is null");
		auto* target = static_cast<std::uint8_t*>(destination);

		if (_readPos >= _readLength) {
			if (_writeLength > 0 && !WritePending()) {
				return -1;
			}
			if (size >= _bufferSize) {
				_readPos = 0;
				_readLength = 0;
				return ReadDirect(target, size);
			}
			EnsureBuffer();
			const std::int32_t result = ReadInternal(_buffer.get(), _bufferSize);
			if (result < 1) {
				return result;
			}
			_readPos = 0;
			_readLength = result;
		}

		const std::int32_t copied = std::int32_t(std::min(size, std::int64_t(_readLength - _readPos)));
		std::memcpy(target, _buffer.get() + _readPos, std::size_t(copied));
		// A short fill means the end of the file (or all a pipe had): nothing more to ask for now.
		if (copied == size || _readLength < _bufferSize) {
			_readPos += copied;
			return copied;
		}

		_readPos = 0;
		_readLength = 0;
		const std::int64_t rest = ReadDirect(target + copied, size - copied);
		return copied + std::max(rest, std::int64_t{0});
	}

	std::int64_t FileStream::Write(const void* source, std::int64_t size)
	{
		if (size < 1) {
			return 0;
		}
		HX_ASSERT(source != nullptr, 0, "source is null");
		const auto* bytes = static_cast<const std::uint8_t*>(source);

		if (_writeLength == 0) {
			DropReadAhead();
			if (size >= _bufferSize) {
				return WriteDirect(bytes, size);
			}
			EnsureBuffer();
			std::memcpy(_buffer.get(), bytes, std::size_t(size));
			_writeLength = std::int32_t(size);
			return size;
		}

		const std::int64_t free = _bufferSize - _writeLength;
		if (free >= size) {
			std::memcpy(_buffer.get() + _writeLength, bytes, std::size_t(size));
			_writeLength += std::int32_t(size);
			return size;
		}

		std::int64_t taken = 0;
		if (free > 0) {
			std::memcpy(_buffer.get() + _writeLength, bytes, std::size_t(free));
			_writeLength = _bufferSize;
			taken = free;
		}
		if (!WritePending()) {
			return (taken > 0 ? taken : -1);
		}
		const std::int64_t rest = size - taken;
		if (rest >= _bufferSize) {
			const std::int64_t written = WriteDirect(bytes + taken, rest);
			return taken + std::max(written, std::int64_t{0});
		}
		std::memcpy(_buffer.get(), bytes + taken, std::size_t(rest));
		_writeLength = std::int32_t(rest);
		return size;
	}

	std::int64_t FileStream::Seek(std::int64_t offset, SeekOrigin origin)
	{
		return SeekInternal(offset, origin);
	}

	std::int64_t FileStream::SeekInternal(std::int64_t offset, SeekOrigin origin)
	{
		if (_writeLength > 0) {
			if (!WritePending()) {
				return Invalid;
			}
		} else if (origin == SeekOrigin::Current) {
			// The descriptor is ahead of the logical position by the unread buffered bytes.
			if (__builtin_sub_overflow(offset, std::int64_t(_readLength - _readPos), &offset)) {
				return OutOfRange;
			}
		}

		const std::int64_t old = _filePos;
		if (!SeekDescriptor(offset, int(origin))) {
			return OutOfRange;
		}
		const std::int64_t target = _filePos;

		if (_readLength >= 1) {
			// The read-ahead covers the file bytes [old - readLength, old).
			const std::int64_t covered = old - _readLength;
			const std::int64_t logical = covered + _readPos;
			bool keep = false;
			if (target == logical) {
				keep = true;
			} else if (target >= covered && target < old) {
				_readPos = std::int32_t(target - covered);
				keep = true;
			}
			if (keep && target != old && !SeekDescriptor(old - target, SEEK_CUR)) {
				keep = false;
			}
			if (!keep) {
				_readPos = 0;
				_readLength = 0;
			}
		}
		return target;
	}

	std::int64_t FileStream::GetPosition() const
	{
		return _filePos + _readPos - _readLength + _writeLength;
	}

	std::int64_t FileStream::GetSize() const
	{
		if (_size < 0 || _writeLength == 0) {
			return _size;
		}
		return std::max(_size, _filePos + _writeLength);
	}

	bool FileStream::IsValid()
	{
		return _fileDescriptor >= 0;
	}

	bool FileStream::Flush()
	{
		if (_writeLength > 0) {
			if (!WritePending()) {
				::fdatasync(_fileDescriptor);
				return false;
			}
		} else {
			DropReadAhead();
		}
		return ::fdatasync(_fileDescriptor) == 0;
	}

	std::int64_t FileStream::SetSize(std::int64_t size)
	{
		if (_writeLength > 0) {
			if (!WritePending()) {
				return Invalid;
			}
		} else {
			DropReadAhead();
		}

		if (::ftruncate64(_fileDescriptor, size) != 0) {
			ErrnoKeeper error;
			LOGE("Failed to resize file \"{}\" with error {}{}", _path, error.value(), GetErrorDescription(error.value()));
			return (error.value() == EINVAL ? OutOfRange : Invalid);
		}
		if (size < _filePos) {
			(void)SeekDescriptor(size, SEEK_SET);
		}
		_size = size;
		_readPos = 0;
		_readLength = 0;
		_writeLength = 0;
		return size;
	}

	void FileStream::Dispose()
	{
		if (_writeLength > 0) {
			// The failed write has been logged; nothing is left to retry it once the stream is closed.
			(void)WritePending();
		}
		_readPos = 0;
		_readLength = 0;
		_writeLength = 0;
		if (_fileDescriptor >= 0) {
			const int fd = _fileDescriptor;
			_fileDescriptor = -1;
			if (::close(fd) != 0) {
				ErrnoKeeper error;
				LOGW("Failed to close file \"{}\"", _path);
			} else {
				LOGD("File \"{}\" closed", _path);
			}
		}
		_buffer.reset();
	}
}
