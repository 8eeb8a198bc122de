/*
 * Loads a packed library of named items into memory and turns five of them, two sound event lists
 * and three menu images, into files of the cache's pak. Open() has to succeed first: it checks the
 * header, unpacks the directory and fills _items with the unpacked bytes of each entry. Convert()
 * then walks _items, picks items by name and hands each match to one of two converters. These
 * build their output in a memory stream, rewind it and add it to the pak, so an item that fails
 * leaves the others unaffected.
 */
#include "Zelk2/Compatibility/ZT2Data.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Shared/IO/MemoryStream.h"
#include "Vorn/Base/HashMap.h"
#include "Zelk2/Compatibility/AnimSetMapping.h"
#include "Zelk2/Compatibility/LegacyMenuPalette.h"
#include "Zelk2/Compatibility/QoiChunks.h"
#include "Zelk2/Compatibility/ResourceFileHeader.h"
#include "Zelk2/Compatibility/ZT2Block.h"
#include "Zelk2/ContentFileHeader.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

using Haxel::Containers::SmallVector;
using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::FileSystem;
using Haxel::IO::MemoryStream;
using Haxel::IO::PakWriter;
using Haxel::IO::SeekOrigin;
using Haxel::IO::Stream;

namespace Zelk2::Compatibility
{
	namespace
	{
		/** "PLIB" */
		constexpr std::uint32_t LibraryMagic = 0x42494C50;
		constexpr std::uint32_t LibrarySignature = 0xBEBAADDE;
		// Seven 32-bit fields: the two signature words, three skipped words and the two directory
		// sizes.
		constexpr std::int64_t FixedHeaderSize = 28;
		// A 32-byte name followed by five 32-bit fields, 32 + 5 * 4.
		constexpr std::int32_t DirectoryEntrySize = 52;
		// Four 32-bit fields: frame at 0, ordinal at 4, volume at 8, pan at 12.
		constexpr std::int32_t SfxRecordSize = 16;
		constexpr std::uint16_t SfxListVersion = 1;
		constexpr std::int64_t StreamCapacity = 16384;
	}

	// All or nothing: whichever check fails, _items is left empty, and a new call drops what an
	// earlier one loaded. The unnamed second parameter has no effect.
	bool ZT2Data::Open(StringView path, bool)
	{
		_items.clear();
		std::unique_ptr<Stream> stream = OpenLegacyFile(path);
		if (stream == nullptr) {
			return false;
		}
		// Created only after the file has opened, because OpenLegacyFile() already names the path
		// in its own error. The checks below log messages without a path, and this object's
		// destructor adds it.
		LegacyFileRefusal refusal(path);

		const std::uint32_t magic = stream->ReadValue<std::uint32_t>();
		const std::uint32_t signature = stream->ReadValue<std::uint32_t>();
		HX_ASSERT(magic == LibraryMagic && signature == LibrarySignature, false, "Invalid signature");
		// The values of these three words are not used, but they must be consumed for the
		// directory sizes to be read from the right place.
		stream->ReadValue<std::uint32_t>();
		stream->ReadValue<std::uint32_t>();
		stream->ReadValue<std::uint32_t>();
		const std::uint32_t directoryPacked = stream->ReadValue<std::uint32_t>();
		const std::uint32_t directoryUnpacked = stream->ReadValue<std::uint32_t>();
		const std::int64_t fileSize = stream->GetSize();
		// Checked as unsigned values before the narrowing casts below. A file of 100 bytes allows
		// a packed directory of at most 72; one shorter than the header makes the right side
		// negative, so every size is refused.
		HX_ASSERT(std::int64_t(directoryPacked) <= fileSize - FixedHeaderSize && directoryPacked <= std::uint32_t(INT32_MAX) &&
			directoryUnpacked <= std::uint32_t(ZT2Block::MaxUnpackedLength), false, "Invalid directory size");

		// An unpacked size of 0 selects a stored directory. The block leaves the stream just after
		// its packed bytes, and that position is the base of all item offsets.
		ZT2Block directory(stream, std::int32_t(directoryPacked), std::int32_t(directoryUnpacked));
		const std::int64_t dataStart = stream->GetPosition();
		// A packed directory that could not be inflated has length 0 and is caught here. A stored
		// one has no announced unpacked size to compare with.
		HX_ASSERT(directoryUnpacked == 0 || directory.GetLength() == std::int32_t(directoryUnpacked), false, "Invalid directory size");

		// The directory ends where its block does; the file's size says nothing about it.
		std::int64_t totalBytes = 0;
		// A tail shorter than one entry is ignored: 110 bytes give two entries and 6 unused bytes.
		while (directory.GetRemaining() >= DirectoryEntrySize) {
			Item item;
			// Consumes all 32 bytes even when the name is shorter, which keeps the following
			// fields aligned.
			item.Name = String(directory.ReadString(32, true));
			item.Type = directory.ReadUInt32();
			const std::uint32_t offset = directory.ReadUInt32();
			directory.ReadUInt32();
			const std::uint32_t packed = directory.ReadUInt32();
			const std::uint32_t unpacked = directory.ReadUInt32();

			// The sum is made in 64 bits so that a large offset cannot wrap back into the file.
			// With data starting at 500, offset 100 and 50 packed bytes need a file of at least
			// 650 bytes.
			const std::int64_t start = dataStart + std::int64_t(offset);
			if (start + std::int64_t(packed) > fileSize || unpacked > std::uint32_t(ZT2Block::MaxUnpackedLength) || packed > std::uint32_t(INT32_MAX)) {
				refusal.Dismiss();
				LOGE("Item \"{}\" of \"{}\" lies beyond the end of the file", item.Name, path);
				_items.clear();
				return false;
			}
			// Each item is capped on its own, but many entries could still add up, even by
			// pointing at the same bytes. The total is therefore checked before this item is
			// unpacked.
			totalBytes += unpacked;
			if (totalBytes > MaxTotalItemBytes) {
				refusal.Dismiss();
				LOGE("The items of \"{}\" claim more than {} bytes", path, MaxTotalItemBytes);
				_items.clear();
				return false;
			}

			stream->Seek(start, Haxel::IO::SeekOrigin::Begin);
			ZT2Block block(stream, std::int32_t(packed), std::int32_t(unpacked));
			// The refusal is not dismissed here, so the path still reaches the log after this
			// message, which does not name it.
			if (block.GetLength() != std::int32_t(unpacked)) {
				_items.clear();
				HX_LOG_AT(Assert, "Unexpected item size");
				return false;
			}
			item.Size = unpacked;
			// An empty item keeps Data null; both converters test for that before reading.
			if (unpacked > 0) {
				item.Data.reset(new (std::nothrow) std::uint8_t[unpacked]);
				if (item.Data == nullptr) {
					LOGE("Cannot allocate {} bytes for item \"{}\"", unpacked, item.Name);
					_items.clear();
					return false;
				}
				block.ReadBytes(item.Data.get(), std::int32_t(unpacked));
			}
			_items.push_back(std::move(item));
		}
		refusal.Dismiss();
		return true;
	}

	// Names must match exactly and other items are skipped. The order of items in the library does
	// not matter.
	void ZT2Data::Convert(PakWriter& pak, ZT2Version version)
	{
		const AnimSetMapping mapping = AnimSetMapping::CreateForSamples(version);
		const String ui = FileSystem::CombinePath("Animations", "UI");
		for (const Item& item : _items) {
			const StringView name = item.Name;
			if (name == "SoundFXList.Intro") {
				ConvertSfxList(item, pak, FileSystem::CombinePath("Cinematics", "intro.qzsfx"), mapping);
			} else if (name == "SoundFXList.Ending") {
				ConvertSfxList(item, pak, FileSystem::CombinePath("Cinematics", "ending.qzsfx"), mapping);
			} else if (name == "Menu.Texture.16x16") {
				ConvertMenuImage(item, pak, FileSystem::CombinePath(ui, "menu16.aura"), 16, 16);
			} else if (name == "Menu.Texture.32x32") {
				ConvertMenuImage(item, pak, FileSystem::CombinePath(ui, "menu32.aura"), 32, 32);
			} else if (name == "Menu.Texture.128x128") {
				ConvertMenuImage(item, pak, FileSystem::CombinePath(ui, "menu128.aura"), 128, 128);
			}
		}
	}

	// Writes a table of distinct sample paths, then the events, which refer to the table by index.
	// Ordinals 7, 3, 7 give the table 7, 3 and the event indices 0, 1, 0.
	void ZT2Data::ConvertSfxList(const Item& item, PakWriter& pak, StringView path, const AnimSetMapping& mapping)
	{
		MemoryStream so(StreamCapacity);
		static_cast<void>(ContentFileHeader::Write(so, ContentType::SfxList, SfxListVersion));

		// The division drops an incomplete last record: 40 bytes hold two.
		const std::uint32_t recordCount = item.Size / SfxRecordSize;
		if (recordCount == 0 || item.Data == nullptr) {
			so.WriteValue<std::uint16_t>(0);
			so.WriteValue<std::uint16_t>(0);
		} else {
			// Copies the bytes instead of casting the pointer, as Data is a plain byte array.
			// Record 2, field 8 starts at byte 40.
			auto field = [&item](std::uint32_t record, std::int32_t at) {
				std::uint32_t value;
				std::memcpy(&value, item.Data.get() + std::size_t(record) * SfxRecordSize + at, 4);
				return value;
			};

			// The list ends at the first record whose frame is -1, or with the data if there is
			// none.
			std::uint32_t eventCount = 0;
			while (eventCount < recordCount && std::int32_t(field(eventCount, 0)) != -1) {
				eventCount++;
			}
			// The cap also limits the sample table, which cannot have more entries than there are
			// events; both counts are written as 16-bit values.
			if (eventCount > std::uint32_t(MaxSfxEvents)) {
				LOGW("\"{}\" holds {} events, only the first {} are kept", path, eventCount, MaxSfxEvents);
				eventCount = MaxSfxEvents;
			}

			Vorn::HashMap<std::int32_t, std::uint16_t> positions;
			SmallVector<std::int32_t, 0> ordinals;
			for (std::uint32_t i = 0; i < eventCount; i++) {
				const std::int32_t ordinal = std::int32_t(field(i, 4));
				if (positions.find(ordinal) == positions.end()) {
					positions.emplace(ordinal, std::uint16_t(ordinals.size()));
					ordinals.push_back(ordinal);
				}
			}

			// Discarded positions carry ordinal 0 too; only a sample the game keeps can answer.
			Vorn::HashMap<std::int32_t, const AnimSetMapping::Entry*> byOrdinal;
			for (const auto& [key, entry] : mapping) {
				if (entry.Category != AnimSetMapping::Discarded) {
					byOrdinal.emplace(entry.Ordinal, &entry);
				}
			}

			so.WriteValue<std::uint16_t>(std::uint16_t(ordinals.size()));
			for (const std::int32_t ordinal : ordinals) {
				const auto found = byOrdinal.find(ordinal);
				if (found == byOrdinal.end()) {
					LOGW("Sample requested by \"{}\" with ordinal {} not found", path, ordinal);
					// An empty path holds the place of the unknown sample. Leaving it out would
					// shift every later entry away from the index stored in positions.
					so.WriteValue<std::uint8_t>(0);
					continue;
				}
				const AnimSetMapping::Entry& entry = *found->second;
				const String samplePath = String::concatenate(entry.Category, "/", entry.Name, ".wav");
				so.WriteValue<std::uint8_t>(std::uint8_t(samplePath.size()));
				so.Write(samplePath.data(), std::uint8_t(samplePath.size()));
			}

			so.WriteValue<std::uint16_t>(std::uint16_t(eventCount));
			for (std::uint32_t i = 0; i < eventCount; i++) {
				const std::uint32_t frame = field(i, 0);
				const std::int32_t ordinal = std::int32_t(field(i, 4));
				// Scaled so that 64 becomes 255: 32 gives 32 * 255 / 64 = 127, and anything above
				// 64 stays at 255.
				const std::uint32_t volume = field(i, 8);
				const std::uint32_t pan = field(i, 12);
				so.WriteVariableUint32(frame);
				// The lookup cannot miss, because the first pass entered the ordinals of these
				// same events.
				so.WriteValue<std::uint16_t>(positions.find(ordinal)->second);
				// In 64 bits, as the pan below: a forged volume must not wrap round to a quiet one.
				so.WriteValue<std::uint8_t>(std::uint8_t(std::min<std::uint64_t>(255, (std::uint64_t(volume) * 255u) >> 6)));
				// In 64 bits: a forged pan must not overflow on its way to the clamp.
				const std::int64_t t = (std::int64_t(std::int32_t(pan)) - 32) * 127;
				// A pan of 32 is the centre and gives 0; 64 gives 4064 / 64 = 63, and 96 gives
				// 8128 / 64 = 127. The limit is 8191 because 8192 / 64 would be 128, which does
				// not fit the signed byte.
				const std::int8_t panValue = (t < -8191 ? std::int8_t(-127) : (t > 8191 ? std::int8_t(127) : std::int8_t(t / 64)));
				so.WriteValue<std::int8_t>(panValue);
			}
		}

		so.Seek(0, SeekOrigin::Begin);
		HX_ASSERT(pak.AddFile(so, path, Haxel::IO::PakPreferredCompression::Deflate), , "Cannot add file to .pak container");
	}

	// Expects one palette index per pixel and exactly width * height bytes, so the 16x16 image
	// must hold 256; any other size writes nothing.
	void ZT2Data::ConvertMenuImage(const Item& item, PakWriter& pak, StringView path, std::int32_t width, std::int32_t height)
	{
		HX_ASSERT(width > 0 && height > 0 && std::int64_t(width) * height == std::int64_t(item.Size) && item.Data != nullptr, ,
			"Image has unexpected size");

		const std::size_t count = std::size_t(width) * std::size_t(height);
		std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[count]);
		if (pixels == nullptr) {
			LOGE("Cannot allocate a picture of {}x{}", width, height);
			return;
		}
		for (std::size_t i = 0; i < count; i++) {
			const std::uint8_t index = item.Data[i];
			// Index 0 becomes a fully zero pixel, whatever colour the palette has in that place.
			pixels[i] = (index == 0 ? 0u : LegacyMenuPalette[index]);
		}

		MemoryStream so(StreamCapacity);
		ResourceFileHeader::Write(so, ResourceFileHeader::SpriteSheet | ResourceFileHeader::PaletteIndices | ResourceFileHeader::TrueColor);
		// The type given to each write sets its width in the file, so changing a type or the order
		// moves everything after it, including the pixel data.
		so.WriteValue<std::uint8_t>(4);
		so.WriteValue<std::int32_t>(width);
		so.WriteValue<std::int32_t>(height);
		so.WriteValue<std::uint8_t>(1);
		so.WriteValue<std::uint8_t>(1);
		so.WriteValue<std::uint16_t>(1);
		so.WriteValue<std::uint16_t>(0);
		for (std::int32_t i = 0; i < 6; i++) {
			so.WriteValue<std::uint16_t>(0xFFFF);
		}
		WriteQoiRgbaChunks(so, pixels.get(), std::uint32_t(width), std::uint32_t(height));

		so.Seek(0, SeekOrigin::Begin);
		HX_ASSERT(pak.AddFile(so, path, Haxel::IO::PakPreferredCompression::Deflate), , "Cannot add file to .pak container");
	}
}
