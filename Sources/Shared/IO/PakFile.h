#pragma once

// Pak archives: one file holding many files under relative paths, each stored as it is or as one
// raw deflate stream, with an index of names, offsets and sizes at its end. The content cache lives
// in one; the content resolver opens every asset through the mounted archives before it looks at
// loose files. An archive may also be the section named "pak" of an ELF or PE executable.
//
// Layout (all values little-endian): file data, then one index node per directory (deepest first),
// then the root node, then a 16-byte footer: magic F0 9F 8C AA, version 1 (16 bits), PakFlags
// (16 bits), root node offset (signed 64 bits). A node is [mount point length and bytes: root only]
// item count, item records; each record holds flags, name, offset and, for files, the sizes, as
// 7-bit variable-length integers. PakWriter writes this format.
//
// Nothing read from an archive is trusted: counts, lengths, offsets and sizes are checked against
// the file before anything is allocated or followed, so a damaged or hostile file gives a logged
// refusal, never a crash, an endless walk or an allocation sized by a stored number.

#include "Shared/Base/Flags.h"
#include "Shared/Containers/Array.h"
#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <memory>

namespace Haxel::IO
{
	class FileStream;
	class FileStreamPool;

	/** The footer flags of an archive. Stored as 16 bits. */
	enum class PakFlags : std::uint16_t
	{
		None = 0,
		/** Every index node is one raw deflate stream. */
		DeflatedIndex = 0x1,
		/** Item names are the 8-byte XXH3-64 hashes of the normalised paths; the archive is flat. */
		HashedNames = 0x4,
		/** Offsets count from the node that holds them; the root offset from the footer. */
		RelativeOffsets = 0x8,
	};

	namespace Implementation
	{
		/**
			Calls `visit(component)` for each non-empty component of `path`, '/' and '\' both separating;
			stops at the first false and returns it. The writer lays out its directories and the reader
			walks them with this one split, so that both agree on every path.
		*/
		template<class Visit>
		bool ForEachPathComponent(Containers::StringView path, Visit&& visit)
		{
			std::size_t i = 0;
			while (i < path.size()) {
				std::size_t end = i;
				while (end < path.size() && !FileSystem::IsSeparator(path[end])) {
					end++;
				}
				if (end > i && !visit(path.slice(i, end))) {
					return false;
				}
				i = end + 1;
			}
			return true;
		}
	}

	HX_ENUM_FLAGS(PakFlags)

	/**
		A pak archive opened read-only. The constructor reads the whole index once; afterwards the
		archive never changes, so FindItem(), OpenFile() and OpenItem() may run on several threads at
		once. Item streams share the archive's pool of idle file descriptors and may outlive it.
	*/
	class PakFile
	{
	public:
		/** The footer's first four bytes, F0 9F 8C AA: U+1F32A in UTF-8. */
		static constexpr std::uint32_t Magic = 0xAA8C9FF0;
		static constexpr std::uint16_t Version = 1;
		static constexpr std::int64_t FooterSize = 16;
		/** What the writer puts at offset 0; readers ignore it. */
		static constexpr std::uint8_t Signature[8] = {0xEF, 0xBB, 0xBF, 0xF0, 0x9F, 0x8C, 0xAA, 0x3A};
		/** The name of an item in an archive with hashed names: the path hash's little-endian bytes. */
		static constexpr std::size_t HashedNameSize = 8;
		static constexpr std::uint32_t MaxMountPointLength = 32766;
		static constexpr std::uint32_t MaxNameLength = 0x7FFFFFFE;
		/** Nodes at depths 0 (the root) to MaxDepth - 1 are read; a directory deeper than that stays empty. */
		static constexpr std::uint32_t MaxDepth = 64;
		/** The largest size or packed size an item can have. */
		static constexpr std::uint32_t MaxItemSize = 0xFFFFFFFE;

		/** Bits of an item's flags. */
		enum class ItemFlags : std::uint32_t
		{
			None = 0,
			Directory = 0x1,
			/** Bits 8 to 11: the CompressionMethod. */
			CompressionMethodMask = 0xF00,
		};
		static constexpr std::uint32_t CompressionMethodShift = 8;

		/** How an item's bytes are stored. Only None and Deflate are written and opened. */
		enum class CompressionMethod : std::uint8_t
		{
			None = 0,
			Deflate = 1,
			LZ4 = 2,
			LZMA2 = 3,
			Zstd = 4,
		};

		/** "None", "Deflate", "LZ4", "LZMA2", "Zstd"; "Unknown" for any other value. */
		static Containers::StringView GetCompressionMethodName(CompressionMethod method) noexcept;

		struct Item;
		/** Items of one node, sorted by name. */
		using ItemList = Containers::Array<Item>;

		/** One file or directory of the index. */
		struct Item
		{
			/** The last path component as written; with hashed names exactly the 8 little-endian hash bytes. */
			Containers::String name;
			std::uint32_t flags = 0;
			/** Absolute: a file's first data byte, or a directory's index node. */
			std::int64_t offset = 0;
			/** Files: the uncompressed size. */
			std::uint32_t size = 0;
			/** Files with a compression method: the bytes the data occupies; 0 for stored files. */
			std::uint32_t packedSize = 0;
			/** Directories only, sorted by name. */
			ItemList children;

			bool IsDirectory() const noexcept { return (flags & std::uint32_t(ItemFlags::Directory)) != 0; }
			CompressionMethod GetCompressionMethod() const noexcept
			{
				return CompressionMethod((flags & std::uint32_t(ItemFlags::CompressionMethodMask)) >> CompressionMethodShift);
			}
		};

		class DeflateItemStream;

		/**
			Opens the archive at `path`, which may be an archive file or an executable carrying one in
			its "pak" section. The object always exists; IsValid() tells whether the footer was accepted.
			Refusals are logged at the Assert level.
		*/
		explicit PakFile(Containers::StringView path);
		~PakFile();

		PakFile(const PakFile&) = delete;
		PakFile& operator=(const PakFile&) = delete;

		bool IsValid() const noexcept { return _pool != nullptr; }
		/**
			True when reading the index stopped at a refused node (logged once): the archive stays valid
			with the items read until then, but some of its files may be missing from the listing.
		*/
		bool IsIndexDamaged() const noexcept { return _indexDamaged; }
		/** Empty, or ending with '/' (or the '\' it was stored with). */
		Containers::StringView GetMountPoint() const noexcept { return _mountPoint; }
		bool HasHashedNames() const noexcept { return _hashedNames; }
		/** The top level, sorted by name; listing by name makes sense only without hashed names. */
		Containers::ArrayView<const Item> GetRootItems() const noexcept { return {_rootItems.data(), _rootItems.size()}; }

		/**
			Opens the file at `path` (relative to the archive: callers strip the mount point first).
			Null for an empty path, a path ending in a separator, an unknown path or a directory; an
			unsupported compression method is logged at the Error level and gives null too.
			`bufferSize` is the read buffer of the underlying FileStream.
		*/
		[[nodiscard]] std::unique_ptr<Stream> OpenFile(Containers::StringView path, std::int32_t bufferSize) const;

		/**
			The file or directory at `path`, or null. Leading separators are skipped. With hashed names
			letter case and runs of separators do not matter; otherwise components are compared
			case-sensitively, empty components are skipped and a trailing separator names a directory.
			The pointer lives as long as the archive.
		*/
		const Item* FindItem(Containers::StringView path) const;

		/**
			A stream over exactly the item's bytes (stored) or their inflated form (deflated); null for
			other methods and when the archive is not valid. A directory gives an empty stream.
		*/
		[[nodiscard]] std::unique_ptr<Stream> OpenItem(const Item& item, std::int32_t bufferSize) const;

		/**
			XXH3-64 (seed 0) of the normalised path: ASCII letters lowered, '\' read as '/', leading
			separators dropped and runs of separators collapsed. The name of a hashed item.
		*/
		static std::uint64_t HashPath(Containers::StringView path);

		/**
			True when `path` can be joined below a target folder without leaving it: not empty, not
			absolute (no leading '/' or '\'), no ".." component (either separator), no zero byte.
			Whoever turns item paths into paths on disk (extraction) checks them with this first:
			names in an archive are not trusted.
		*/
		static bool IsSafeRelativePath(Containers::StringView path) noexcept;

	private:
		struct IndexContext;
		class IndexReader;

		/** Reads one node (its mount point when `parent` is null) into the root items or the parent's children; false after a refusal. */
		[[nodiscard]] bool ReadIndexFromStream(IndexReader& reader, Item* parent, bool relativeOffsets, std::int64_t nodeStart);
		/** Reads the node at the stream's position and, depth first, the nodes of its directories. */
		void ConstructsItemsFromIndex(Stream& stream, Item* parent, bool deflatedIndex, bool relativeOffsets, std::uint32_t depth,
			IndexContext& context);
		/** The position of the footer, found at the end of the file or through an executable's "pak" section; -1 when there is none. */
		static std::int64_t LocateFooter(FileStream& stream, std::int64_t fileSize);

		Containers::String _mountPoint;
		std::shared_ptr<FileStreamPool> _pool;
		ItemList _rootItems;
		bool _hashedNames;
		bool _indexDamaged;
	};
}
