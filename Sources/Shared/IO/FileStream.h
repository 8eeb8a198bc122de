#pragma once

#include "Shared/Base/Flags.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	/** How a file is opened. The low two bits select the mode; the others are options. Stored as 32 bits. */
	enum class FileAccess : std::uint32_t
	{
		None = 0,
		/** Read-only. */
		Read = 1,
		/** Write-only; created when missing (0666 before the umask) and truncated. */
		Write = 2,
		/** Reading and writing; the file must exist and is not truncated. */
		ReadWrite = 3,
		/** Take an exclusive advisory lock after opening, without waiting. */
		Exclusive = 0x10,
		/** Leave the descriptor inheritable by started processes (otherwise it is closed on exec). */
		InheritHandle = 0x20,
		/** Advise the kernel of sequential access over the whole file. */
		Sequential = 0x40,
		/**
			Open a regular file only, without waiting: a FIFO or a device named like a data file would
			block the open (a FIFO until someone opens its other end) or never end. Checked on the
			opened descriptor, so nothing can swap the file between the check and the reads or writes.
		*/
		RegularOnly = 0x80,
	};

	HX_ENUM_FLAGS(FileAccess)

	namespace Implementation
	{
		/**
			The text appended after a system error number in messages, such as " (No such file or
			directory)" for 2; an empty text for numbers without one. Fixed texts rather than strerror(),
			so logs read the same on every system and in every locale.
		*/
		const char* GetErrorDescription(std::int32_t errorNumber) noexcept;
	}

	class BoundedFileStream;

	/**
		Buffered stream over one POSIX file descriptor; every file of the system is read and written
		through it. The buffer holds either read-ahead data or pending writes, never both; reads and
		writes smaller than the buffer go through it, larger ones go straight to the descriptor, and a
		seek that lands inside the read-ahead keeps it.

		Failures are logged at the Error level with the path, the error number and its text, and
		reported by the result codes: a failed open leaves the stream closed for good (IsValid() false;
		Read gives -1, Write gives -1 once it reaches the descriptor, Seek gives -2). After a logged
		system-call failure errno still holds that call's value. Opening and closing are logged at
		the Debug level.
	*/
	class FileStream final : public Stream
	{
		friend class BoundedFileStream;

	public:
		/** Copies the path and opens the file. The object always exists; IsValid() tells whether it opened. A negative buffer size counts as 0 (unbuffered). */
		FileStream(Containers::StringView path, FileAccess mode, std::int32_t bufferSize);
		~FileStream() override;

		/** Opens the file at the stream's path; a stream that is open already is disposed first. */
		void Open(FileAccess mode);

		/** The system call that opens a file: open64(2)'s parameters and result. */
		using OpenFunction = int (*)(const char* path, int flags, unsigned int mode);
		/**
			Test seam: replaces the open64() of every later Open() (a fuzz target checks each path it is
			asked for); null restores the system call.
		*/
		static void SetOpenFunction(OpenFunction open) noexcept;

		Containers::StringView GetPath() const noexcept { return _path; }

		/**
			Writes out pending data once (what stays unwritten is dropped, after the write failure was
			logged), then closes the descriptor and frees the buffer. Does not sync to the device: call
			Flush() first when that matters. Size and descriptor position keep their values.
		*/
		void Dispose() override;
		/** Returns the target position; -1 when pending data could not be written out; -2 when the descriptor could not be moved. */
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
		/** The logical position; no system call. */
		std::int64_t GetPosition() const override;
		/** Bytes read; 0 at the end; -1 when nothing could be read. On a pipe or terminal, returns after the first read that delivers anything. */
		std::int64_t Read(void* destination, std::int64_t size) override;
		/** Bytes taken (into the buffer or written); -1 when nothing could be taken. */
		std::int64_t Write(const void* source, std::int64_t size) override;
		/** Writes out pending data and syncs the data to the device; false when either fails. */
		[[nodiscard]] bool Flush() override;
		bool IsValid() override;
		/** The file size including pending writes; -1 when unknown (pipes, devices). */
		std::int64_t GetSize() const override;
		/** Truncates or extends the file; -2 for a refused size (EINVAL), -1 for other failures. */
		std::int64_t SetSize(std::int64_t size) override;

	private:
		std::int64_t SeekInternal(std::int64_t offset, SeekOrigin origin);
		/** One buffer-sized (or smaller) read from the descriptor; see the class comment for pipes. */
		std::int32_t ReadInternal(void* buffer, std::int32_t size);
		std::int32_t WriteInternal(const void* buffer, std::int32_t size);

		/** Writes the pending bytes; on a partial write keeps the rest at the start of the buffer and returns false. */
		[[nodiscard]] bool WritePending();
		/** Moves the descriptor back to the logical position and forgets the read-ahead. */
		void DropReadAhead();
		/** Reads `size` bytes straight into `destination`, bypassing the buffer, in pieces of at most 2^31 - 1. */
		std::int64_t ReadDirect(std::uint8_t* destination, std::int64_t size);
		std::int64_t WriteDirect(const std::uint8_t* source, std::int64_t size);
		void EnsureBuffer();
		/** Replaces the buffer by one of another size (used when a pooled stream serves a new window). */
		void ResizeBuffer(std::int32_t bufferSize);
		/** lseek64() of the descriptor; on success the descriptor position follows, a failure is logged. */
		[[nodiscard]] bool SeekDescriptor(std::int64_t offset, int whence);

		Containers::String _path;
		std::int64_t _size;
		std::int64_t _filePos;
		std::int32_t _fileDescriptor;
		std::int32_t _readPos;
		std::int32_t _readLength;
		std::int32_t _writeLength;
		std::int32_t _bufferSize;
		std::unique_ptr<std::uint8_t[]> _buffer;
	};
}
