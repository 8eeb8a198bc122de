#pragma once

// Writes legacy data libraries ("Data.qzd") from a plain description, following the format's byte
// tables: the 28-byte header, the zlib-packed directory of 52-byte entries, then the zlib-packed
// item blocks. Offsets, sizes and the signature can be forged. Written independently of the reader.

#include "BlockWriter.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct DataItem
	{
		std::string name;
		std::uint32_t type = 7;
		std::string data;
		std::optional<std::uint32_t> offset;
		std::optional<std::uint32_t> packedSize;
		std::optional<std::uint32_t> unpackedSize;
	};

	struct DataLibrary
	{
		std::uint32_t magic = 0x42494C50;
		std::uint32_t signature = 0xBEBAADDE;
		std::vector<DataItem> items;
		/** Bytes appended after the item blocks. */
		std::string trailer;
	};

	/** One record of a legacy sound-effect list. */
	struct SfxRecord
	{
		std::int32_t frame;
		std::int32_t ordinal;
		std::uint32_t volume;
		std::uint32_t pan;
	};

	class DataLibraryWriter
	{
	public:
		static std::string SfxList(const std::vector<SfxRecord>& records)
		{
			BlockWriter w;
			for (const SfxRecord& r : records) {
				w.I32(r.frame).I32(r.ordinal).U32(r.volume).U32(r.pan);
			}
			return w.Data();
		}

		static std::string Write(const DataLibrary& library)
		{
			BlockWriter directory, items;
			for (const DataItem& item : library.items) {
				const std::string packed = BlockWriter::Pack(item.data);
				directory.Field(item.name, 32);
				directory.U32(item.type);
				directory.U32(item.offset.value_or(std::uint32_t(items.Size())));
				directory.U32(0xD1D1D1D1);
				directory.U32(item.packedSize.value_or(std::uint32_t(packed.size())));
				directory.U32(item.unpackedSize.value_or(std::uint32_t(item.data.size())));
				items.Append(packed);
			}
			const std::string packedDirectory = BlockWriter::Pack(directory.Data());
			BlockWriter w;
			w.U32(library.magic).U32(library.signature);
			w.U32(0xE1E1E1E1).U32(0xE2E2E2E2).U32(0xE3E3E3E3);
			w.U32(std::uint32_t(packedDirectory.size())).U32(std::uint32_t(directory.Size()));
			return w.Data() + packedDirectory + items.Data() + library.trailer;
		}
	};
}
