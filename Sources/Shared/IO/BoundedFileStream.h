#pragma once

#include "Shared/Base/SpinLock.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	/**
		The idle file stream of one archive, shared by all its windows (BoundedFileStream) on any
		thread. It keeps at most one open descriptor between windows, so that opening the next item of
		the archive costs no open(); the lock is held only while a stream is taken out or put back.
		Destroying the pool closes the idle stream.
	*/
	class FileStreamPool
	{
	public:
		/** Every stream of the pool opens `path` read-only. */
		explicit FileStreamPool(Containers::StringView path);
		~FileStreamPool();

		FileStreamPool(const FileStreamPool&) = delete;
		FileStreamPool& operator=(const FileStreamPool&) = delete;

		Containers::StringView GetPath() const noexcept { return _path; }

		/** Takes the idle stream out, or returns null when there is none. */
		std::unique_ptr<FileStream> TakeIdle();
		/**
			Puts `stream` (open on the pool's path) in as the idle one and returns the one it replaces,
			which the caller destroys, so that the file is closed after the lock is released.
		*/
		std::unique_ptr<FileStream> PutIdle(std::unique_ptr<FileStream> stream);

	private:
		std::unique_ptr<FileStream> _idle;
		Containers::String _path;
		// Held only for a pointer exchange, never across a system call (closing happens outside it).
		Vorn::SpinLock _lock;
	};

	/**
		A read-only window [offset, offset + size) of a file, used for the items of pak archives. It
		borrows a FileStream from the pool (or opens one) and gives it back when disposed; two windows
		open at once each have their own descriptor. Positions are relative to the window.
	*/
	class BoundedFileStream final : public Stream
	{
	public:
		BoundedFileStream(std::shared_ptr<FileStreamPool> pool, std::int64_t offset, std::uint32_t size, std::int32_t bufferSize);
		~BoundedFileStream() override;

		/** Gives the file stream back to the pool (or closes it when it failed or there is no pool). */
		void Dispose() override;
		/** -2 for an unknown origin or a target outside the window; -1 after Dispose(). */
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override;
		std::int64_t GetPosition() const override;
		/** Reads at most up to the end of the window. */
		std::int64_t Read(void* destination, std::int64_t size) override;
		/** Always -1: windows are read-only. */
		std::int64_t Write(const void* source, std::int64_t size) override;
		[[nodiscard]] bool Flush() override;
		bool IsValid() override;
		/** The window size. */
		std::int64_t GetSize() const override;
		/** Always -1. */
		std::int64_t SetSize(std::int64_t size) override;

	private:
		std::unique_ptr<FileStream> _fileStream;
		std::shared_ptr<FileStreamPool> _pool;
		std::int64_t _offset;
		std::int64_t _size;
	};
}
