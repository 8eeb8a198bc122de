#pragma once

// Builds a pak archive (the format PakFile reads): AddFile() appends each file's bytes to the
// output at once, so only the index stays in memory; Finalize() writes the index nodes and the
// footer. The content converter builds the content cache with it from memory streams.

#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/PakFile.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class FileStream;

	/** How AddFile() stores a file. Stored as 32 bits; any value but Deflate stores it as it is. */
	enum class PakPreferredCompression : std::uint32_t
	{
		None = 0,
		Deflate = 1,
	};

	/**
		Writer of one archive, used by one thread. Every write to the output is checked: once one
		fails (a full disk), the writer refuses further files and Finalize() removes the incomplete
		file and returns false, so a damaged archive never looks complete.
	*/
	class PakWriter
	{
	public:
		/**
			Creates (truncates) the file at `path` and writes the signature. `hashedNames`: names are path
			hashes and the archive is flat; `deflatedIndex`: index nodes are deflated; `relativeOffsets`:
			offsets count from their node, so the archive can be embedded in a larger file. Whether the
			output opened is told by IsValid().
		*/
		PakWriter(Containers::StringView path, bool hashedNames, bool deflatedIndex, bool relativeOffsets);
		/** Finalizes (see Finalize()) and releases everything. */
		~PakWriter();

		PakWriter(const PakWriter&) = delete;
		PakWriter& operator=(const PakWriter&) = delete;

		/** The output is open and no write to it has failed. */
		bool IsValid() const noexcept;

		/** The path prefix stored in the root node; empty unless set. At most 32766 bytes, or Finalize() fails. */
		void SetMountPoint(Containers::StringView mountPoint);

		/**
			Appends the rest of `source` (from its current position) under `path`, which is relative:
			leading separators are dropped, '/' and '\' both separate, and a ".." component, an empty path
			or a trailing separator is refused. Refusals are logged and give false: a path already present
			(with hashed names: in any letter case and with any separators), a directory component that
			names a file, an empty or failing source, a file above 0xFFFFFFFE bytes, a failed write.
		*/
		[[nodiscard]] bool AddFile(Stream& source, Containers::StringView path, PakPreferredCompression compression);

		/**
			Writes the index and the footer and closes the output; does its work once (later calls return
			the first result). An archive without any file is removed instead, which counts as success.
			False when a write failed or the mount point is too long: the output file is then removed.
		*/
		[[nodiscard]] bool Finalize();

	private:
		/** Writes `size` bytes to the output, or through a deflater when the index is deflated; false when anything was refused. */
		[[nodiscard]] bool WriteNode(const void* data, std::int64_t size);
		/** Appends one record to `node` with offsets relative to `nodeStart` when asked. */
		void WriteRecord(Stream& node, const PakFile::Item& item, std::int64_t nodeStart) const;
		/** Closes the output and removes its file when it is a regular file. */
		void DiscardOutput();

		Containers::String _mountPoint;
		/** Null once Finalize() has run. */
		std::unique_ptr<FileStream> _output;
		PakFile::ItemList _rootItems;
		bool _hashedNames;
		bool _deflatedIndex;
		bool _relativeOffsets;
		/** A write to the output failed: the output is removed at Finalize(). */
		bool _failed;
		bool _finalizeResult;
	};
}
