#include "Shared/IO/PakWriter.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/Array.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"

#include <algorithm>
#include <cstring>

namespace Haxel::IO
{
	using Containers::Array;
	using Containers::String;
	using Containers::StringView;
	using Item = PakFile::Item;

	namespace
	{
		constexpr std::int32_t OutputBufferSize = 8192;
		constexpr std::int32_t CompressionLevel = 9;
		constexpr std::int64_t CopyBlockSize = 16384;
		constexpr std::uint32_t DeflateFlags = std::uint32_t(PakFile::CompressionMethod::Deflate) << PakFile::CompressionMethodShift;

		Item* findByName(PakFile::ItemList& items, StringView name)
		{
			for (Item& item : items) {
				if (StringView(item.name) == name) {
					return &item;
				}
			}
			return nullptr;
		}

		/** Result of copying a source into the archive. */
		enum class CopyResult
		{
			Copied,
			SourceFailed,
			TooLarge,
			WriteFailed,
		};

		/** Copies the rest of `source` into `target` block by block, checking every read and write. */
		CopyResult copyChecked(Stream& source, Stream& target, std::int64_t& copied)
		{
			auto buffer = std::make_unique<std::uint8_t[]>(std::size_t(CopyBlockSize));
			copied = 0;
			while (true) {
				const std::int64_t read = source.Read(buffer.get(), CopyBlockSize);
				if (read == 0) {
					return CopyResult::Copied;
				}
				if (read < 0) {
					return CopyResult::SourceFailed;
				}
				if (copied + read > std::int64_t(PakFile::MaxItemSize)) {
					return CopyResult::TooLarge;
				}
				if (target.Write(buffer.get(), read) != read) {
					return CopyResult::WriteFailed;
				}
				copied += read;
			}
		}
	}

	PakWriter::PakWriter(StringView path, bool hashedNames, bool deflatedIndex, bool relativeOffsets)
		: _output(std::make_unique<FileStream>(path, FileAccess::Write, OutputBufferSize)), _hashedNames(hashedNames),
		  _deflatedIndex(deflatedIndex), _relativeOffsets(relativeOffsets), _failed(false), _finalizeResult(false)
	{
		if (_output->IsValid() && _output->Write(PakFile::Signature, sizeof(PakFile::Signature)) != sizeof(PakFile::Signature)) {
			_failed = true;
		}
	}

	PakWriter::~PakWriter()
	{
		// A failure is logged and its output removed; nobody is left to tell.
		(void)Finalize();
	}

	bool PakWriter::IsValid() const noexcept
	{
		return _output != nullptr && !_failed && _output->IsValid();
	}

	void PakWriter::SetMountPoint(StringView mountPoint)
	{
		_mountPoint = String(mountPoint);
	}

	bool PakWriter::AddFile(Stream& source, StringView path, PakPreferredCompression compression)
	{
		HX_ASSERT(IsValid(), false, "Invalid output stream specified");

		bool pathValid = !path.empty() && !FileSystem::IsSeparator(path.back());
		// The path may come from outside: a ".." component would climb out of wherever the archive
		// is extracted to.
		pathValid = pathValid && Implementation::ForEachPathComponent(path, [](StringView component) { return component != ".."; });
		HX_ASSERT(pathValid, false, "\"{}\" is not valid file path", path);

		PakFile::ItemList* target = &_rootItems;
		String name;
		if (_hashedNames) {
			const std::uint64_t hash = PakFile::HashPath(path);
			name = String(reinterpret_cast<const char*>(&hash), PakFile::HashedNameSize);
			if (findByName(_rootItems, name) != nullptr) {
				LOGW("File \"{}\" already exists in the .pak file", path);
				return false;
			}
		} else {
			// Every component before the last names a directory, made when missing; the last one is
			// known only once the walk has passed it.
			StringView last;
			bool parentIsFile = false;
			const bool walked = Implementation::ForEachPathComponent(path, [&](StringView component) {
				if (!last.empty()) {
					Item* item = findByName(*target, last);
					if (item == nullptr) {
						Item directory;
						directory.name = String(last);
						directory.flags = std::uint32_t(PakFile::ItemFlags::Directory);
						// A failed append has been logged by the allocator.
						item = target->append(std::move(directory));
						if (item == nullptr) {
							return false;
						}
					} else if (!item->IsDirectory()) {
						parentIsFile = true;
						return false;
					}
					target = &item->children;
				}
				last = component;
				return true;
			});
			if (parentIsFile) {
				LOGW("File \"{}\" cannot be added to the .pak file, because one of its parent directories is a file", path);
				return false;
			}
			if (!walked) {
				return false;
			}
			if (findByName(*target, last) != nullptr) {
				LOGW("File \"{}\" already exists in the .pak file", path);
				return false;
			}
			name = String(last);
		}

		Item item;
		item.name = std::move(name);
		item.offset = _output->GetPosition();

		std::int64_t size = 0;
		CopyResult result;
		if (compression == PakPreferredCompression::Deflate) {
			Compression::DeflateWriter writer(*_output, CompressionLevel, true);
			result = copyChecked(source, writer, size);
			writer.Dispose();
			if (result == CopyResult::Copied && !writer.Flush()) {
				result = CopyResult::WriteFailed;
			}
			item.flags = DeflateFlags;
			const std::int64_t packedSize = _output->GetPosition() - item.offset;
			if (result == CopyResult::Copied && packedSize > std::int64_t(PakFile::MaxItemSize)) {
				result = CopyResult::TooLarge;
			}
			item.packedSize = std::uint32_t(packedSize);
		} else {
			result = copyChecked(source, *_output, size);
		}

		switch (result) {
			case CopyResult::WriteFailed:
				// The output lost bytes: everything written after them would sit at wrong offsets.
				_failed = true;
				LOGE("Failed to write file \"{}\" to .pak file \"{}\"", path, _output->GetPath());
				return false;
			case CopyResult::TooLarge:
				HX_LOG_AT(Assert, "File size in .pak file exceeded the allowed range");
				return false;
			case CopyResult::SourceFailed:
				// A source that fails part way would otherwise be stored cut short without a word.
				HX_LOG_AT(Assert, "Failed to copy stream to .pak file");
				return false;
			case CopyResult::Copied: break;
		}
		HX_ASSERT(size >= 1, false, "Failed to copy stream to .pak file");
		item.size = std::uint32_t(size);
		// A failed append has been logged by the allocator; the bytes written stay unlisted.
		return target->append(std::move(item)) != nullptr;
	}

	void PakWriter::WriteRecord(Stream& node, const Item& item, std::int64_t nodeStart) const
	{
		node.WriteVariableUint32(item.flags);
		if (_hashedNames) {
			node.Write(item.name.data(), PakFile::HashedNameSize);
		} else {
			node.WriteVariableUint32(std::uint32_t(item.name.size()));
			node.Write(item.name.data(), std::int64_t(item.name.size()));
		}
		if (_relativeOffsets) {
			node.WriteVariableInt64(item.offset - nodeStart);
		} else {
			node.WriteVariableUint64(std::uint64_t(item.offset));
		}
		if (!item.IsDirectory()) {
			node.WriteVariableUint32(item.size);
			if ((item.flags & std::uint32_t(PakFile::ItemFlags::CompressionMethodMask)) != 0) {
				node.WriteVariableUint32(item.packedSize);
			}
		}
	}

	bool PakWriter::WriteNode(const void* data, std::int64_t size)
	{
		if (!_deflatedIndex) {
			return _output->Write(data, size) == size;
		}
		Compression::DeflateWriter writer(*_output, CompressionLevel, true);
		const bool written = (writer.Write(data, size) == size);
		writer.Dispose();
		return written && writer.Flush();
	}

	void PakWriter::DiscardOutput()
	{
		const String path(_output->GetPath());
		const bool opened = _output->IsValid();
		_output.reset();
		// Only a file this writer created is removed: never a device or anything else at that path.
		if (opened && FileSystem::FileExists(path)) {
			FileSystem::RemoveFile(path);
		}
	}

	bool PakWriter::Finalize()
	{
		// The output exists from construction until the first Finalize() closes it.
		if (_output == nullptr) {
			return _finalizeResult;
		}
		if (_failed || !_output->IsValid()) {
			if (_failed) {
				LOGE("Failed to write .pak file \"{}\"", _output->GetPath());
			}
			DiscardOutput();
			return false;
		}

		if (_mountPoint.size() > PakFile::MaxMountPointLength) {
			// Readers refuse such a root node, so the archive could never be opened: none is left behind.
			HX_LOG_AT(Assert, "Invalid mount point");
			DiscardOutput();
			return false;
		}

		// Breadth first: every directory comes after the one holding it, so writing the list from the
		// end puts each node before the node that refers to it.
		Array<Item*> directories;
		bool hasFile = false;
		bool listed = true;
		auto collect = [&](PakFile::ItemList& items) {
			for (Item& item : items) {
				if (item.IsDirectory()) {
					// A directory missing from the list would silently leave its files out of the archive.
					listed = listed && directories.append(&item) != nullptr;
				} else {
					hasFile = true;
				}
			}
		};
		collect(_rootItems);
		for (std::size_t i = 0; listed && i < directories.size(); i++) {
			collect(directories[i]->children);
		}
		if (!listed) {
			LOGE("Failed to write .pak file \"{}\"", _output->GetPath());
			DiscardOutput();
			return false;
		}

		if (!hasFile) {
			// An archive without files is of no use to anyone: none is left behind.
			DiscardOutput();
			_finalizeResult = true;
			return true;
		}

		auto byName = [](const Item& a, const Item& b) { return a.name < b.name; };
		MemoryStream node(0);
		bool written = true;
		for (std::size_t i = directories.size(); i > 0 && written; i--) {
			Item& directory = *directories[i - 1];
			directory.offset = _output->GetPosition();
			std::sort(directory.children.begin(), directory.children.end(), byName);
			node.SetSize(0);
			node.WriteVariableUint32(std::uint32_t(directory.children.size()));
			for (const Item& child : directory.children) {
				WriteRecord(node, child, directory.offset);
			}
			written = WriteNode(node.GetBuffer(), node.GetSize());
		}

		const std::int64_t rootOffset = _output->GetPosition();
		if (written) {
			std::sort(_rootItems.begin(), _rootItems.end(), byName);
			node.SetSize(0);
			node.WriteVariableUint32(std::uint32_t(_mountPoint.size()));
			node.Write(_mountPoint.data(), std::int64_t(_mountPoint.size()));
			node.WriteVariableUint32(std::uint32_t(_rootItems.size()));
			for (const Item& item : _rootItems) {
				WriteRecord(node, item, rootOffset);
			}
			written = WriteNode(node.GetBuffer(), node.GetSize());
		}

		if (written) {
			const std::int64_t footerOffset = _output->GetPosition();
			PakFlags flags = PakFlags::None;
			if (_hashedNames) {
				flags = flags | PakFlags::HashedNames;
			}
			if (_relativeOffsets) {
				flags = flags | PakFlags::RelativeOffsets;
			}
			if (_deflatedIndex) {
				flags = flags | PakFlags::DeflatedIndex;
			}
			const std::uint32_t magic = PakFile::Magic;
			const std::uint16_t version = PakFile::Version;
			const std::int64_t storedRoot = (_relativeOffsets ? rootOffset - footerOffset : rootOffset);
			std::uint8_t footer[PakFile::FooterSize];
			std::memcpy(footer, &magic, 4);
			std::memcpy(footer + 4, &version, 2);
			std::memcpy(footer + 6, &flags, 2);
			std::memcpy(footer + 8, &storedRoot, 8);
			// Flush() writes out the buffer and reaches the device: a full disk shows here at the latest.
			written = (_output->Write(footer, sizeof(footer)) == std::int64_t(sizeof(footer))) && _output->Flush();
		}

		if (!written) {
			_failed = true;
			LOGE("Failed to write .pak file \"{}\"", _output->GetPath());
			DiscardOutput();
			return false;
		}
		_output.reset();
		_finalizeResult = true;
		return true;
	}
}
