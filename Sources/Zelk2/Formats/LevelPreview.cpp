#include "Zelk2/Formats/LevelPreview.h"

#include "Zelk2/Formats/LevelReader.h"

#include <cstring>
#include <new>

using Haxel::Containers::String;
using Haxel::Containers::StringView;
using Haxel::IO::Stream;

namespace Zelk2::Formats
{
	namespace
	{
		/** Width and height before the pixels. */
		constexpr std::uint32_t PreviewSizeFields = 4;

		/** Turns the chunk's RGB rows into `preview`; the reader stands at its width field and `length` bytes belong to the chunk. */
		bool readPreviewChunk(LevelReader& reader, std::uint32_t length, LevelPreview& preview)
		{
			const std::int32_t width = reader.ReadUInt16();
			const std::int32_t height = reader.ReadUInt16();
			if (reader.IsFailed() || width < 1 || width > MaxPreviewSide || height < 1 || height > MaxPreviewSide) {
				return false;
			}
			const std::uint64_t pixelBytes = std::uint64_t(width) * std::uint64_t(height) * 3;
			if (std::uint64_t(length) - PreviewSizeFields < pixelBytes) {
				return false;
			}
			std::unique_ptr<std::uint32_t[]> pixels(new (std::nothrow) std::uint32_t[std::size_t(width) * std::size_t(height)]);
			if (pixels == nullptr) {
				return false;
			}
			std::uint8_t row[MaxPreviewSide * 3];
			for (std::int32_t y = 0; y < height; y++) {
				reader.Read(row, std::int64_t(width) * 3);
				if (reader.IsFailed()) {
					return false;
				}
				std::uint32_t* target = pixels.get() + std::size_t(y) * std::size_t(width);
				for (std::int32_t x = 0; x < width; x++) {
					const std::uint8_t* rgb = row + x * 3;
					target[x] = std::uint32_t(rgb[0]) | std::uint32_t(rgb[1]) << 8 | std::uint32_t(rgb[2]) << 16 | 0xFF000000u;
				}
			}
			preview.Width = width;
			preview.Height = height;
			preview.Pixels = std::move(pixels);
			return true;
		}
	}

	void ReadLevelNames(Stream& source, const LevelFileHeader& header, StringView path, String& name, String& author)
	{
		// The reader's buffer is too large for a thread's stack to hold comfortably.
		auto reader = std::make_unique<LevelReader>(source, header, path);
		LevelProperties properties;
		reader->ReadLevelProperties(properties);
		name = std::move(properties.DisplayName);
		author = std::move(properties.SecondaryText);
	}

	bool ReadLevelPreview(Stream& source, LevelPreview& preview)
	{
		preview = LevelPreview{};
		LevelFileHeader header;
		if (!LevelReader::ReadHeader(source, header)) {
			return false;
		}
		auto reader = std::make_unique<LevelReader>(source, header);
		reader->SkipLevelProperties();
		reader->ReadPalette(nullptr);
		reader->SkipTileSetList();
		reader->ReadTileOverrides(nullptr);
		reader->ReadTileOverrides(nullptr);
		reader->SkipTextEntries();
		reader->SkipAnimatedTiles();

		// The events follow the last sprite layer's cells, one per cell, as level loading reads them.
		std::int64_t eventCount = 0;
		const std::int32_t layerCount = reader->ReadUInt8();
		for (std::int32_t i = 0; i < layerCount && !reader->IsFailed(); i++) {
			LayerDescription layer;
			reader->ReadLayerDescription(layer);
			reader->ReadLayerTiles(layer.Width, layer.Height, {});
			if (layer.Type == SpriteLayerType) {
				eventCount = std::int64_t(layer.Width) * layer.Height;
			}
		}
		reader->SkipEvents(eventCount);
		reader->SkipOffGridEvents();
		if (reader->IsFailed()) {
			return false;
		}

		const std::uint32_t chunkCount = reader->ReadVariableUint32();
		for (std::uint32_t i = 0; i < chunkCount && !reader->IsFailed(); i++) {
			char tag[4];
			reader->Read(tag, 4);
			const std::uint32_t length = reader->ReadVariableUint32();
			if (reader->IsFailed()) {
				return false;
			}
			// Only the first preview counts: what follows it is never read, however long it claims to be.
			if (std::memcmp(tag, PreviewChunkTag, 4) == 0 && length >= PreviewSizeFields) {
				return readPreviewChunk(*reader, length, preview);
			}
			// A length past the end of the data fails the reader here, without allocating.
			reader->Skip(length);
		}
		return false;
	}
}
