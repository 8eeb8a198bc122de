#include "Shared/IO/PakFile.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/BoundedFileStream.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"

#include <algorithm>
#include <cstring>

#include <xxhash.h>

namespace Haxel::IO
{
	using Containers::Array;
	using Containers::String;
	using Containers::StringView;

	namespace
	{
		constexpr std::int32_t OpenBufferSize = 8192;
		constexpr std::size_t PathHashStackSize = 512;
		// deflate cannot expand its input by more than this: the inflated index is bounded by it.
		constexpr std::int64_t MaxDeflateRatio = 1032;
		// The smallest item records: flags, a name of length 0 and an offset (a directory); with
		// hashed names the name is 8 bytes.
		constexpr std::int64_t MinRecordSize = 3;
		constexpr std::int64_t MinHashedRecordSize = 10;
		// Items reserved up front at most; larger nodes grow as their records arrive.
		constexpr std::size_t MaxReservedItems = 1024;
		constexpr std::size_t IndexBufferSize = 4096;
		constexpr std::uint32_t TextPieceSize = 65536;

		/** The node offsets read so far: a directory pointing at one of them would loop or repeat work. */
		class OffsetSet
		{
		public:
			/** False when `offset` is present already (or the set cannot grow). */
			bool Insert(std::int64_t offset)
			{
				if ((_count + 1) * 2 > _slots.size() && !Grow()) {
					return false;
				}
				if (!Place(_slots, std::uint64_t(offset) + 1)) {
					return false;
				}
				_count++;
				return true;
			}

		private:
			static std::size_t Slot(std::uint64_t key, std::size_t size) noexcept
			{
				return std::size_t((key * 0x9E3779B97F4A7C15ull) >> 20) & (size - 1);
			}

			static bool Place(Array<std::uint64_t>& slots, std::uint64_t key)
			{
				std::size_t i = Slot(key, slots.size());
				while (slots[i] != 0) {
					if (slots[i] == key) {
						return false;
					}
					i = (i + 1) & (slots.size() - 1);
				}
				slots[i] = key;
				return true;
			}

			bool Grow()
			{
				Array<std::uint64_t> grown(_slots.empty() ? std::size_t{64} : _slots.size() * 2);
				if (grown.empty()) {
					return false;
				}
				for (std::uint64_t key : _slots) {
					if (key != 0) {
						Place(grown, key);
					}
				}
				_slots = std::move(grown);
				return true;
			}

			Array<std::uint64_t> _slots;
			std::size_t _count = 0;
		};

		/** Reads exactly `size` bytes at `offset`, which must lie inside the file. */
		bool readAt(FileStream& stream, std::int64_t fileSize, std::uint64_t offset, void* destination, std::int64_t size)
		{
			if (offset > std::uint64_t(fileSize) || std::uint64_t(size) > std::uint64_t(fileSize) - offset) {
				return false;
			}
			return stream.Seek(std::int64_t(offset), SeekOrigin::Begin) == std::int64_t(offset) && stream.Read(destination, size) == size;
		}

		template<class T>
		bool readValueAt(FileStream& stream, std::int64_t fileSize, std::uint64_t offset, bool swap, T& value)
		{
			if (!readAt(stream, fileSize, offset, &value, sizeof(T))) {
				return false;
			}
			if (swap) {
				if constexpr (sizeof(T) == 2) {
					value = T(__builtin_bswap16(value));
				} else if constexpr (sizeof(T) == 4) {
					value = T(__builtin_bswap32(value));
				} else {
					value = T(__builtin_bswap64(value));
				}
			}
			return true;
		}

		/** The section of a PE image whose name starts with "pak\0": its raw-data offset and size. */
		bool findPeSection(FileStream& stream, std::int64_t fileSize, std::uint64_t& offset, std::uint64_t& size)
		{
			std::uint32_t header;
			if (!readValueAt(stream, fileSize, 0x3C, false, header)) {
				return false;
			}
			std::uint8_t signature[4];
			if (!readAt(stream, fileSize, header, signature, 4) || std::memcmp(signature, "PE\0\0", 4) != 0) {
				return false;
			}
			std::uint16_t count, optionalHeaderSize;
			if (!readValueAt(stream, fileSize, std::uint64_t(header) + 6, false, count) ||
				!readValueAt(stream, fileSize, std::uint64_t(header) + 20, false, optionalHeaderSize)) {
				return false;
			}
			const std::uint64_t table = std::uint64_t(header) + 24 + optionalHeaderSize;
			for (std::uint32_t i = 0; i < count; i++) {
				std::uint8_t section[40];
				if (!readAt(stream, fileSize, table + std::uint64_t(i) * 40, section, sizeof(section))) {
					return false;
				}
				if (std::memcmp(section, "pak\0", 4) == 0) {
					std::uint32_t rawSize, rawOffset;
					std::memcpy(&rawSize, section + 16, 4);
					std::memcpy(&rawOffset, section + 20, 4);
					offset = rawOffset;
					size = rawSize;
					return true;
				}
			}
			return false;
		}

		/** The first section of an ELF image (either class, either byte order) named "pak": its offset and size. */
		bool findElfSection(FileStream& stream, std::int64_t fileSize, std::uint64_t& offset, std::uint64_t& size)
		{
			std::uint8_t ident[6];
			if (!readAt(stream, fileSize, 0, ident, sizeof(ident))) {
				return false;
			}
			const bool is64 = (ident[4] == 2);
			const bool swap = (ident[5] == 2);

			std::uint64_t tableOffset;
			std::uint16_t count, namesIndex;
			std::uint32_t headerSize, offsetField, sizeField;
			if (is64) {
				if (!readValueAt(stream, fileSize, 40, swap, tableOffset) || !readValueAt(stream, fileSize, 60, swap, count) ||
					!readValueAt(stream, fileSize, 62, swap, namesIndex)) {
					return false;
				}
				headerSize = 64;
				offsetField = 24;
				sizeField = 32;
			} else {
				std::uint32_t tableOffset32;
				if (!readValueAt(stream, fileSize, 32, swap, tableOffset32) || !readValueAt(stream, fileSize, 48, swap, count) ||
					!readValueAt(stream, fileSize, 50, swap, namesIndex)) {
					return false;
				}
				tableOffset = tableOffset32;
				headerSize = 40;
				offsetField = 16;
				sizeField = 20;
			}
			if (namesIndex >= count || tableOffset > std::uint64_t(fileSize)) {
				return false;
			}

			auto sectionPlace = [&](std::uint32_t index, std::uint64_t& placeOffset, std::uint64_t& placeSize) {
				const std::uint64_t at = tableOffset + std::uint64_t(index) * headerSize;
				if (is64) {
					return readValueAt(stream, fileSize, at + offsetField, swap, placeOffset) &&
						   readValueAt(stream, fileSize, at + sizeField, swap, placeSize);
				}
				std::uint32_t offset32, size32;
				if (!readValueAt(stream, fileSize, at + offsetField, swap, offset32) || !readValueAt(stream, fileSize, at + sizeField, swap, size32)) {
					return false;
				}
				placeOffset = offset32;
				placeSize = size32;
				return true;
			};

			// The name table is consulted in place, four bytes per section, so that its stored size
			// never decides an allocation.
			std::uint64_t namesOffset, namesSize;
			if (!sectionPlace(namesIndex, namesOffset, namesSize)) {
				return false;
			}
			for (std::uint32_t i = 0; i < count; i++) {
				std::uint32_t nameIndex;
				if (!readValueAt(stream, fileSize, tableOffset + std::uint64_t(i) * headerSize, swap, nameIndex)) {
					return false;
				}
				if (nameIndex >= namesSize || namesSize - nameIndex < 4) {
					continue;
				}
				std::uint8_t name[4];
				if (namesOffset > UINT64_MAX - nameIndex || !readAt(stream, fileSize, namesOffset + nameIndex, name, 4)) {
					continue;
				}
				if (std::memcmp(name, "pak\0", 4) == 0) {
					return sectionPlace(i, offset, size);
				}
			}
			return false;
		}
	}

	// ---- Reading the index ----------------------------------------------------------------------

	/** What bounds the reading of one archive's index as a whole. */
	struct PakFile::IndexContext
	{
		std::int64_t fileSize;
		/** Index bytes that may still be parsed (inflated bytes with a deflated index). */
		std::int64_t byteBudget;
		/** Items that may still be created: every item of a real archive owns at least one byte of it. */
		std::int64_t itemBudget;
		bool hashedNames;
		/** Set by the first refused node: nothing more is read, and nothing more is reported. */
		bool damaged = false;
		OffsetSet nodes;
		std::uint8_t buffer[IndexBufferSize];
	};

	/**
		Buffered parsing of one node from a file or inflating stream. Every byte parsed is counted
		against the context's budget and the node's own limit; running out of either, or out of data,
		is a truncation that the caller reports.
	*/
	class PakFile::IndexReader
	{
	public:
		IndexReader(Stream& source, IndexContext& context, std::int64_t limit)
			: _source(source), _context(context), _limit(limit), _position(0), _length(0), _truncated(false)
		{
		}

		bool IsTruncated() const noexcept { return _truncated; }
		bool IsHashed() const noexcept { return _context.hashedNames; }
		std::int64_t GetFileSize() const noexcept { return _context.fileSize; }

		/** Bytes that may still be parsed from this node. */
		std::int64_t Remaining() const noexcept { return std::min(_limit, _context.byteBudget); }

		/** Takes one item from the archive's item budget; false when it is spent. */
		bool TakeItem() noexcept
		{
			if (_context.itemBudget <= 0) {
				return false;
			}
			_context.itemBudget--;
			return true;
		}

		bool ReadByte(std::uint8_t& byte)
		{
			if (_truncated) {
				return false;
			}
			if (_position == _length && !Refill()) {
				return false;
			}
			if (Remaining() <= 0) {
				_truncated = true;
				return false;
			}
			_limit--;
			_context.byteBudget--;
			byte = _context.buffer[_position++];
			return true;
		}

		bool ReadBytes(std::uint8_t* destination, std::size_t size)
		{
			while (size > 0) {
				if (_truncated || (_position == _length && !Refill())) {
					return false;
				}
				std::size_t piece = std::min(size, std::size_t(_length - _position));
				if (std::int64_t(piece) > Remaining()) {
					_truncated = true;
					return false;
				}
				std::memcpy(destination, _context.buffer + _position, piece);
				_position += std::int32_t(piece);
				_limit -= std::int64_t(piece);
				_context.byteBudget -= std::int64_t(piece);
				destination += piece;
				size -= piece;
			}
			return true;
		}

		/**
			Reads a text of `length` bytes. Long texts are gathered piece by piece, so that memory
			follows the bytes that really arrive rather than the stored length.
		*/
		bool ReadText(String& text, std::uint32_t length)
		{
			if (length <= TextPieceSize) {
				text = String(Containers::Uninitialized, length);
				return ReadBytes(reinterpret_cast<std::uint8_t*>(text.data()), length);
			}
			Array<char> gathered;
			for (std::uint32_t done = 0; done < length;) {
				const std::uint32_t piece = std::min(length - done, TextPieceSize);
				char* target = gathered.growBy(piece);
				if (target == nullptr) {
					// Nothing more can be read into this node: the caller must see it as cut short.
					_truncated = true;
					return false;
				}
				if (!ReadBytes(reinterpret_cast<std::uint8_t*>(target), piece)) {
					return false;
				}
				done += piece;
			}
			text = String(gathered.data(), length);
			return true;
		}

		std::uint32_t ReadVariableUint32()
		{
			return Implementation::readVariable<std::uint32_t>([this](std::uint8_t& byte) { return ReadByte(byte); });
		}

		std::uint64_t ReadVariableUint64()
		{
			return Implementation::readVariable<std::uint64_t>([this](std::uint8_t& byte) { return ReadByte(byte); });
		}

	private:
		bool Refill()
		{
			const std::int64_t result = _source.Read(_context.buffer, IndexBufferSize);
			if (result < 1) {
				_truncated = true;
				return false;
			}
			_position = 0;
			_length = std::int32_t(result);
			return true;
		}

		Stream& _source;
		IndexContext& _context;
		std::int64_t _limit;
		std::int32_t _position;
		std::int32_t _length;
		bool _truncated;
	};

	bool PakFile::ReadIndexFromStream(IndexReader& reader, Item* parent, bool relativeOffsets, std::int64_t nodeStart)
	{
		if (parent == nullptr) {
			const std::uint32_t length = reader.ReadVariableUint32();
			HX_ASSERT(length <= MaxMountPointLength, false, "Invalid mount point");
			String mountPoint;
			HX_ASSERT(reader.ReadText(mountPoint, length), false, "Malformed .pak file");
			if (length != 0 && !FileSystem::IsSeparator(mountPoint[length - 1])) {
				mountPoint = String::concatenate(StringView(mountPoint), '/');
			}
			_mountPoint = std::move(mountPoint);
		}

		const bool hashed = reader.IsHashed();
		const std::uint32_t count = reader.ReadVariableUint32();
		// A count is believed only as far as the bytes left could hold that many records.
		HX_ASSERT(!reader.IsTruncated() && std::int64_t(count) <= reader.Remaining() / (hashed ? MinHashedRecordSize : MinRecordSize), false,
			"Malformed .pak file");

		ItemList& items = (parent != nullptr ? parent->children : _rootItems);
		if (!items.reserve(std::min(std::size_t(count), MaxReservedItems))) {
			return false;
		}

		const std::int64_t fileSize = reader.GetFileSize();
		for (std::uint32_t i = 0; i < count; i++) {
			Item item;
			item.flags = reader.ReadVariableUint32();
			if (hashed) {
				reader.ReadText(item.name, HashedNameSize);
			} else {
				const std::uint32_t length = reader.ReadVariableUint32();
				HX_ASSERT(length <= MaxNameLength && std::int64_t(length) <= reader.Remaining(), false, "Malformed .pak file");
				reader.ReadText(item.name, length);
			}

			bool offsetValid;
			if (relativeOffsets) {
				const std::int64_t relative = Implementation::zigZagDecode(reader.ReadVariableUint64());
				offsetValid = !__builtin_add_overflow(relative, nodeStart, &item.offset);
			} else {
				const std::uint64_t absolute = reader.ReadVariableUint64();
				item.offset = std::int64_t(absolute);
				offsetValid = (absolute <= std::uint64_t(INT64_MAX));
			}
			if (item.IsDirectory()) {
				offsetValid = offsetValid && item.offset >= 0 && item.offset < fileSize;
			} else {
				item.size = reader.ReadVariableUint32();
				if (item.GetCompressionMethod() != CompressionMethod::None) {
					item.packedSize = reader.ReadVariableUint32();
				}
				const std::uint32_t stored = (item.GetCompressionMethod() != CompressionMethod::None ? item.packedSize : item.size);
				offsetValid = offsetValid && item.offset >= 0 && item.offset <= fileSize && std::int64_t(stored) <= fileSize - item.offset;
			}
			HX_ASSERT(!reader.IsTruncated() && offsetValid && reader.TakeItem(), false, "Malformed .pak file");
			if (items.append(std::move(item)) == nullptr) {
				return false;
			}
		}
		return true;
	}

	void PakFile::ConstructsItemsFromIndex(Stream& stream, Item* parent, bool deflatedIndex, bool relativeOffsets, std::uint32_t depth,
		IndexContext& context)
	{
		// The first refusal ends the whole walk: a hostile index can hold hundreds of thousands of bad
		// records, and each report waits for the log to be written. The items read so far stay.
		context.damaged = true;
		HX_ASSERT(depth < MaxDepth, , "Maximum directory structure depth reached");

		const std::int64_t nodeStart = stream.GetPosition();
		HX_ASSERT(context.nodes.Insert(nodeStart), , "Malformed .pak file");

		if (deflatedIndex) {
			// On the heap: the inflater's buffer is large and nodes nest.
			auto inflater = std::make_unique<Compression::DeflateStream>(stream, -1, true);
			IndexReader reader(*inflater, context, INT64_MAX);
			if (!ReadIndexFromStream(reader, parent, relativeOffsets, nodeStart)) {
				return;
			}
		} else {
			IndexReader reader(stream, context, context.fileSize - nodeStart);
			if (!ReadIndexFromStream(reader, parent, relativeOffsets, nodeStart)) {
				return;
			}
		}
		context.damaged = false;

		ItemList& items = (parent != nullptr ? parent->children : _rootItems);
		for (Item& item : items) {
			if (!item.IsDirectory()) {
				continue;
			}
			if (stream.Seek(item.offset, SeekOrigin::Begin) != item.offset) {
				continue;
			}
			ConstructsItemsFromIndex(stream, &item, deflatedIndex, relativeOffsets, depth + 1, context);
			if (context.damaged) {
				return;
			}
		}
	}

	// ---- Opening --------------------------------------------------------------------------------

	std::int64_t PakFile::LocateFooter(FileStream& stream, std::int64_t fileSize)
	{
		std::uint8_t head[4];
		if (!readAt(stream, fileSize, 0, head, sizeof(head))) {
			return -1;
		}
		std::uint64_t offset = 0, size = 0;
		bool found;
		if (head[0] == 0x4D && head[1] == 0x5A) {
			found = findPeSection(stream, fileSize, offset, size);
		} else if (std::memcmp(head, "\x7F" "ELF", 4) == 0) {
			found = findElfSection(stream, fileSize, offset, size);
		} else {
			return -1;
		}
		// The section must lie inside the file, so that its footer can be read at all.
		if (!found || size <= 15 || offset == 0 || offset > std::uint64_t(fileSize) || size > std::uint64_t(fileSize) - offset) {
			return -1;
		}
		const std::int64_t footer = std::int64_t(offset + size) - FooterSize;
		std::uint32_t magic;
		if (!readValueAt(stream, fileSize, std::uint64_t(footer), false, magic) || magic != Magic) {
			return -1;
		}
		return footer;
	}

	PakFile::PakFile(StringView path)
		: _hashedNames(false), _indexDamaged(false)
	{
		auto stream = std::make_unique<FileStream>(path, FileAccess::Read | FileAccess::RegularOnly, OpenBufferSize);
		const std::int64_t fileSize = std::max(stream->GetSize(), std::int64_t{0});
		HX_ASSERT(fileSize > 24, , "Invalid .pak file");

		std::int64_t footer = stream->Seek(-FooterSize, SeekOrigin::End);
		HX_ASSERT(footer >= 0, , ".pak file must be opened from seekable stream");
		std::uint32_t magic = 0;
		if (stream->Read(&magic, sizeof(magic)) != sizeof(magic) || magic != Magic) {
			footer = LocateFooter(*stream, fileSize);
			HX_ASSERT(footer >= 0, , "Invalid .pak file");
		}

		std::uint8_t fields[12];
		HX_ASSERT(readAt(*stream, fileSize, std::uint64_t(footer) + 4, fields, sizeof(fields)), , "Invalid .pak file");
		std::uint16_t version, flagBits;
		std::int64_t rootOffset;
		std::memcpy(&version, fields, 2);
		std::memcpy(&flagBits, fields + 2, 2);
		std::memcpy(&rootOffset, fields + 4, 8);
		HX_ASSERT(version == Version, , "Unsupported .pak file version");

		const PakFlags flags = PakFlags(flagBits);
		const bool relativeOffsets = (flags & PakFlags::RelativeOffsets) != PakFlags::None;
		bool rootValid = true;
		if (relativeOffsets) {
			rootValid = !__builtin_add_overflow(rootOffset, footer, &rootOffset);
		}
		HX_ASSERT(rootValid && std::uint64_t(rootOffset) < std::uint64_t(fileSize), , "Invalid root index offset");

		stream->Seek(rootOffset, SeekOrigin::Begin);
		_pool = std::make_shared<FileStreamPool>(path);
		_hashedNames = (flags & PakFlags::HashedNames) != PakFlags::None;

		const bool deflatedIndex = (flags & PakFlags::DeflatedIndex) != PakFlags::None;
		auto context = std::make_unique<IndexContext>();
		context->fileSize = fileSize;
		context->byteBudget = (!deflatedIndex ? fileSize : fileSize > INT64_MAX / MaxDeflateRatio ? INT64_MAX : fileSize * MaxDeflateRatio);
		context->itemBudget = fileSize;
		context->hashedNames = _hashedNames;
		ConstructsItemsFromIndex(*stream, nullptr, deflatedIndex, relativeOffsets, 0, *context);
		_indexDamaged = context->damaged;

		if (stream->IsValid()) {
			// The pool is new: nothing is evicted.
			_pool->PutIdle(std::move(stream));
		}
	}

	PakFile::~PakFile() = default;

	// ---- Lookup ---------------------------------------------------------------------------------

	StringView PakFile::GetCompressionMethodName(CompressionMethod method) noexcept
	{
		switch (method) {
			case CompressionMethod::None: return "None";
			case CompressionMethod::Deflate: return "Deflate";
			case CompressionMethod::LZ4: return "LZ4";
			case CompressionMethod::LZMA2: return "LZMA2";
			case CompressionMethod::Zstd: return "Zstd";
			default: return "Unknown";
		}
	}

	std::uint64_t PakFile::HashPath(StringView path)
	{
		char stackBuffer[PathHashStackSize];
		std::unique_ptr<char[]> heapBuffer;
		char* normalized = stackBuffer;
		if (path.size() > PathHashStackSize) {
			heapBuffer.reset(new char[path.size()]);
			normalized = heapBuffer.get();
		}

		std::size_t length = 0;
		for (char c : path) {
			if (FileSystem::IsSeparator(c)) {
				if (length == 0 || normalized[length - 1] == '/') {
					continue;
				}
				c = '/';
			} else if (c >= 'A' && c <= 'Z') {
				c = char(c - 'A' + 'a');
			}
			normalized[length++] = c;
		}
		// Nothing written (an empty path or only separators): the buffer is never read.
		return length != 0 ? XXH3_64bits(normalized, length) : XXH3_64bits(nullptr, 0);
	}

	bool PakFile::IsSafeRelativePath(StringView path) noexcept
	{
		if (path.empty() || FileSystem::IsSeparator(path[0])) {
			return false;
		}
		std::size_t componentStart = 0;
		for (std::size_t i = 0; i <= path.size(); i++) {
			if (i == path.size() || FileSystem::IsSeparator(path[i])) {
				if (i - componentStart == 2 && path[componentStart] == '.' && path[componentStart + 1] == '.') {
					return false;
				}
				componentStart = i + 1;
			} else if (path[i] == '\0') {
				return false;
			}
		}
		return true;
	}

	const PakFile::Item* PakFile::FindItem(StringView path) const
	{
		// Leading separators and runs of them count for nothing, in the hash as in the walk.
		if (_hashedNames) {
			const std::uint64_t hash = HashPath(path);
			std::uint8_t key[HashedNameSize];
			std::memcpy(key, &hash, sizeof(key));
			const auto first = std::lower_bound(_rootItems.begin(), _rootItems.end(), key, [](const Item& item, const std::uint8_t* k) {
				return std::memcmp(item.name.data(), k, HashedNameSize) < 0;
			});
			if (first != _rootItems.end() && std::memcmp(first->name.data(), key, HashedNameSize) == 0) {
				return &*first;
			}
			return nullptr;
		}

		const ItemList* items = &_rootItems;
		const Item* found = nullptr;
		const bool walked = Implementation::ForEachPathComponent(path, [&](StringView component) {
			if (found != nullptr) {
				// More components follow the one found: it must be a directory.
				if (!found->IsDirectory()) {
					return false;
				}
				items = &found->children;
			}
			const auto first = std::lower_bound(items->begin(), items->end(), component, [](const Item& item, StringView name) {
				return StringView(item.name) < name;
			});
			if (first == items->end() || StringView(first->name) != component) {
				return false;
			}
			found = &*first;
			return true;
		});
		return (walked ? found : nullptr);
	}

	// ---- Item streams ---------------------------------------------------------------------------

	/** A deflated item: its packed bytes as a window of the archive, inflated on the fly. */
	class PakFile::DeflateItemStream final : public Stream
	{
	public:
		DeflateItemStream(std::shared_ptr<FileStreamPool> pool, const Item& item, std::int32_t bufferSize)
			: _window(std::move(pool), item.offset, item.packedSize, bufferSize),
			  // A packed size beyond 31 bits is left to the window to bound.
			  _inflater(_window, item.packedSize <= std::uint32_t(INT32_MAX) ? std::int32_t(item.packedSize) : -1, true),
			  _size(item.size)
		{
		}

		~DeflateItemStream() override
		{
			DeflateItemStream::Dispose();
		}

		void Dispose() override
		{
			_inflater.Dispose();
			_window.Dispose();
		}
		std::int64_t Seek(std::int64_t offset, SeekOrigin origin) override { return _inflater.Seek(offset, origin); }
		std::int64_t GetPosition() const override { return _inflater.GetPosition(); }
		std::int64_t Read(void* destination, std::int64_t size) override { return _inflater.Read(destination, size); }
		std::int64_t Write(const void*, std::int64_t) override { return Invalid; }
		bool Flush() override { return true; }
		bool IsValid() override { return _window.IsValid() && _inflater.IsValid(); }
		/** The uncompressed size from the index, known before anything is read. */
		std::int64_t GetSize() const override { return _size; }
		std::int64_t SetSize(std::int64_t) override { return Invalid; }

	private:
		BoundedFileStream _window;
		Compression::DeflateStream _inflater;
		std::int64_t _size;
	};

	std::unique_ptr<Stream> PakFile::OpenItem(const Item& item, std::int32_t bufferSize) const
	{
		if (_pool == nullptr) {
			return nullptr;
		}
		switch (item.GetCompressionMethod()) {
			case CompressionMethod::None: return std::make_unique<BoundedFileStream>(_pool, item.offset, item.size, bufferSize);
			case CompressionMethod::Deflate: return std::make_unique<DeflateItemStream>(_pool, item, bufferSize);
			default: return nullptr;
		}
	}

	std::unique_ptr<Stream> PakFile::OpenFile(StringView path, std::int32_t bufferSize) const
	{
		if (path.empty() || FileSystem::IsSeparator(path.back())) {
			return nullptr;
		}
		const Item* item = FindItem(path);
		if (item == nullptr || item->IsDirectory()) {
			return nullptr;
		}
		std::unique_ptr<Stream> stream = OpenItem(*item, bufferSize);
		if (stream == nullptr) {
			LOGE("File \"{}\" was compressed with an unsupported method ({})", path, GetCompressionMethodName(item->GetCompressionMethod()));
		}
		return stream;
	}
}
