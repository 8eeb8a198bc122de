#include "Zelk2/ContentResolver/ContentResolver.h"

#include "Shared/Base/Log.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/FileStream.h"
#include "Shared/IO/FileSystem.h"
#include "Vorn/Graphics/RHI/RhiCapabilitiesBase.h"
#include "Vorn/Graphics/Texture.h"
#include "Vorn/ServiceLocator.h"
#include "Zelk2/Resources/ImageFile.h"
#include "Zelk2/Resources/QoiCodec.h"
#include "Zelk2/Tiles/TileSet.h"

#include <algorithm>
#include <cstring>
#include <new>

using namespace Haxel::Containers;
using Haxel::IO::Stream;
using Zelk2::Tiles::TileSet;

namespace Zelk2
{
	namespace
	{
		/** Replaces the atlas textures when set (tests and fuzzing without a device). */
		ContentResolver::TileAtlasUpload tileAtlasUpload;

		constexpr std::int32_t TileSize = TileSet::TileSize;
		/** The most bytes one byte of LZ4 data gives: longer images cannot be behind the bytes of a file. */
		constexpr std::int64_t MaxLz4Expansion = 255;
		/** The converter lays tiles out at most 1024 pixels wide; far wider images are refused rather than allocated. */
		constexpr std::int32_t MaxTilesPerRow = 1024;
		constexpr std::int32_t SlotSize = TileSet::SlotSize;

		/** Reads what arrives and zeros the rest: a truncated tile set is not refused, its missing bytes read as 0. Returns how many arrived. */
		std::int64_t readOrZero(Stream& stream, void* destination, std::int64_t size)
		{
			const std::int64_t read = std::max<std::int64_t>(stream.ReadFully(destination, size), 0);
			if (read < size) {
				std::memset(static_cast<std::uint8_t*>(destination) + read, 0, std::size_t(size - read));
			}
			return read;
		}

		std::uint16_t readU16(const std::uint8_t* p)
		{
			return std::uint16_t(p[0] | p[1] << 8);
		}

		std::int32_t readI32(const std::uint8_t* p)
		{
			return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24);
		}

		/** Repeats the tile's edge pixels into its slot's one-pixel border. */
		void fillSlotBorder(std::uint8_t* slot, std::size_t stride, std::int32_t pixelSize)
		{
			const std::size_t px = std::size_t(pixelSize);
			for (std::int32_t y = 1; y <= TileSize; y++) {
				std::uint8_t* row = slot + std::size_t(y) * stride;
				std::memcpy(row, row + px, px);
				std::memcpy(row + std::size_t(SlotSize - 1) * px, row + std::size_t(SlotSize - 2) * px, px);
			}
			std::memcpy(slot, slot + stride, std::size_t(SlotSize) * px);
			std::memcpy(slot + std::size_t(SlotSize - 1) * stride, slot + std::size_t(SlotSize - 2) * stride, std::size_t(SlotSize) * px);
		}
	}

	void ContentResolver::SetTileAtlasUpload(TileAtlasUpload upload)
	{
		tileAtlasUpload = std::move(upload);
	}

	std::unique_ptr<TileSet> ContentResolver::RequestTileSetByName(StringView name, std::uint16_t specialTile, bool applyPalette, const std::uint8_t* remapping)
	{
		String path;
		if (_contentPathOverride) {
			path = _contentPathOverride(ConcatPathSuffix(name, ".qzt"));
		}
		if (path.empty()) {
			// Tile sets are loose files: mounted paks are not searched.
			path = ResolveContentPath(Haxel::IO::FileSystem::CombinePath("Tilesets", ConcatPathSuffix(name, ".qzt")));
			if (path.empty()) {
				return nullptr;
			}
		}
		Haxel::IO::FileStream stream(path, Haxel::IO::FileAccess::Read | Haxel::IO::FileAccess::RegularOnly, 16384);
		if (!stream.IsValid()) {
			return nullptr;
		}
		return RequestTileSet(stream, name, specialTile, applyPalette, remapping, nullptr, true);
	}

	std::unique_ptr<TileSet> ContentResolver::RequestTileSet(Stream& s, StringView path, std::uint16_t specialTile, bool applyPalette,
		const std::uint8_t* remapping, const Vorn::BitArray* tileSelection, bool buildTextures)
	{
		// Nothing of the tile set depends on these: the special tile stays with the tile map, which
		// asks again by name, and no caller selects tiles.
		(void)specialTile;
		(void)tileSelection;

		Resources::ResourceFileHeader lead;
		std::uint8_t header[15];
		if (!Resources::ResourceFileHeader::Read(s, lead) || s.ReadFully(header, sizeof(header)) != std::int64_t(sizeof(header)) ||
			readI32(header + 11) < 0) {
			LOGE("Tile set \"{}\" has invalid signature", path);
			return nullptr;
		}
		const std::uint8_t imageFormat = header[0];
		const std::int32_t width = readI32(header + 1);
		const std::int32_t height = readI32(header + 5);
		const std::int32_t tileCount = readU16(header + 9);
		const std::int32_t compressedSize = readI32(header + 11);

		// Tile sets may come from other players: every size is checked before anything is sized by it.
		// The image holds the tiles in rows of width / 32, with at most one row beyond the last tile,
		// and is no wider than a tile set needs.
		const std::int64_t tilesPerRow = (width >= 0 ? width / TileSize : 0);
		const std::int64_t bands = (height >= 0 ? (std::int64_t(height) + TileSize - 1) / TileSize : 0);
		if ((imageFormat != 1 && imageFormat != 4) || width < 0 || height < 0 || tilesPerRow > std::min(MaxTilesPerRow, std::max(tileCount, 64)) ||
			tilesPerRow * bands > tileCount + tilesPerRow || (tilesPerRow == 0 && height > TileSize)) {
			LOGE("Tile set \"{}\" has an image of {}x{} pixels of format {}, which cannot hold its {} tiles", path, width, height, imageFormat, tileCount);
			return nullptr;
		}

		Haxel::IO::Compression::DeflateStream inflater(s, compressedSize, true);
		if (!inflater.IsValid()) {
			return nullptr;
		}

		std::uint32_t palette[PaletteSize];
		readOrZero(inflater, palette, sizeof(palette));
		if (applyPalette && !_isHeadless) {
			ApplyBasePalette(palette);
		}

		const bool drawing = (!_isHeadless && buildTextures);
		const std::size_t trueColorBytes = std::size_t(tileCount + 7) / 8;
		std::unique_ptr<std::uint8_t[]> trueColor;
		if (drawing) {
			trueColor = std::make_unique<std::uint8_t[]>(trueColorBytes + 1);
			readOrZero(inflater, trueColor.get(), std::int64_t(trueColorBytes));
		} else {
			// Inflated and dropped; a body that ends first leaves the reads below at its end.
			(void)inflater.Seek(std::int64_t(trueColorBytes), Haxel::IO::SeekOrigin::Current);
		}

		std::uint32_t maskSize = 0;
		readOrZero(inflater, &maskSize, sizeof(maskSize));
		if (std::uint64_t(maskSize) > std::uint64_t(tileCount) * TileSet::MaskBytesPerTile) {
			LOGE("Tile set \"{}\" claims {} bytes of masks for {} tiles", path, maskSize, tileCount);
			return nullptr;
		}
		auto tileSet = std::make_unique<TileSet>();
		tileSet->MaskSize = maskSize;
		tileSet->Mask = std::make_unique<std::uint8_t[]>(std::max<std::size_t>(maskSize, 1));
		const std::int64_t maskRead = readOrZero(inflater, tileSet->Mask.get(), maskSize);
		inflater.Dispose();

		tileSet->Path = path;
		tileSet->TileCount = tileCount;
		tileSet->HasTextures = drawing;
		if (!tileSet->IsMaskEmpty.resize(std::uint64_t(tileCount)) || !tileSet->IsMaskFilled.resize(std::uint64_t(tileCount)) ||
			!tileSet->IsTileOpaque.resize(std::uint64_t(tileCount)) || !tileSet->IsMaskContiguous.resize(std::uint64_t(tileCount))) {
			LOGE("Cannot load tile set \"{}\": Out of memory for {} tiles", path, tileCount);
			return nullptr;
		}
		tileSet->MaskSpans = std::make_unique<std::uint8_t[]>(std::size_t(std::max(tileCount, 1)) * TileSet::SpanBytesPerTile);

		if (drawing) {
			tileSet->TileFlags = std::make_unique<std::uint8_t[]>(std::size_t(std::max(tileCount, 1)));
			std::memset(tileSet->TileFlags.get(), TileSize, std::size_t(std::max(tileCount, 1)));
			if (!BuildTilesetDiffuse(s, *tileSet, lead.Flags, imageFormat, width, height, trueColor.get(), remapping)) {
				return nullptr;
			}
			if (!tileSet->Textures.empty()) {
				const Vorn::Texture& first = *tileSet->Textures[0];
				tileSet->TilesPerRow = first.GetWidth() / SlotSize;
				tileSet->TilesPerTexture = (first.GetWidth() / SlotSize) * (first.GetHeight() / SlotSize);
			}
		}

		// The masks the block did not hold read as zeros: those tiles are empty without a look at their
		// bytes, so a claimed mask size costs no more than the bytes that arrived.
		for (std::int32_t i = 0; i < tileCount; i++) {
			if (tileSet->HasMaskBytes(i) && std::int64_t(i) * TileSet::MaskBytesPerTile >= maskRead) {
				tileSet->IsMaskEmpty.set(std::uint64_t(i), true);
			} else {
				tileSet->UpdateMaskBits(i);
			}
		}
		return tileSet;
	}

	bool ContentResolver::BuildTilesetDiffuse(Stream& s, TileSet& tileSet, std::uint8_t flags, std::uint8_t imageFormat, std::int32_t width,
		std::int32_t height, const std::uint8_t* trueColor, const std::uint8_t* remapping)
	{
		const StringView name = tileSet.Path;
		const std::int32_t tileCount = tileSet.TileCount;
		const std::int32_t tilesPerRow = width / TileSize;
		const std::int32_t bands = (height + TileSize - 1) / TileSize;
		const std::int32_t fullRows = height / TileSize;
		const std::int32_t tilesInImage = (width < TileSize ? 0 : fullRows * tilesPerRow);
		const std::int32_t atlasWidth = tilesPerRow * SlotSize;
		const std::int32_t format = imageFormat;
		const std::uint32_t* basePalette = GetPalettes();

		auto isTrueColor = [&](std::int32_t tile) {
			return tile < tileCount && ((trueColor[tile >> 3] >> (tile & 7)) & 1u) != 0;
		};
		bool indexed = true;
		for (std::int32_t i = 0; i < tileCount && indexed; i++) {
			indexed = !isTrueColor(i);
		}
		const std::int32_t pixelSize = (indexed ? 1 : 4);
		if (tilesInImage == 0 || atlasWidth == 0) {
			return true;
		}

		// The header sizes the atlas, the bytes that follow it decide what it can hold: a few hundred
		// bytes claiming thousands of tiles would be cut short for sure, after all the atlas work for
		// tiles that were never there. Such a file is refused first, so no step does more work than the
		// data could ask for. The bound is the coding's own: QOI gives at most 62 pixels a byte, LZ4 at
		// most 255 bytes a byte.
		const bool lz4 = ((flags & 0x08) != 0);
		const std::int64_t left = s.GetSize() - s.GetPosition();
		const std::int64_t pixels = std::int64_t(width) * std::int64_t(height);
		if (s.GetSize() >= 0 &&
			(lz4 ? pixels * format > std::max<std::int64_t>(left, 0) * MaxLz4Expansion : !Resources::QoiDecoder::CanHold(left, pixels))) {
			LOGE("Cannot load tile set \"{}\": Its image of {}x{} pixels cannot be in the {} bytes that follow", name, width, height,
				std::max<std::int64_t>(left, 0));
			return false;
		}

		const std::size_t bandBytes = std::size_t(width) * std::size_t(format) * TileSize;
		std::unique_ptr<std::uint8_t[]> band(new (std::nothrow) std::uint8_t[bandBytes]);
		if (band == nullptr) {
			LOGE("Cannot load tile set \"{}\": Out of memory for its image", name);
			return false;
		}

		// A small rest of the file is read at once: decoding from memory saves a virtual call per byte.
		std::unique_ptr<std::uint8_t[]> content;
		const std::int64_t read = ReadRemainingContent(s, content);
		const std::uint8_t* cursor = content.get();
		const std::uint8_t* contentEnd = (cursor != nullptr ? cursor + read : nullptr);

		const std::int32_t maxTextureSize = Vorn::ServiceLocator::Get().GetRhiCapabilities().GetValue(Vorn::RHI::RhiCapabilitiesBase::IntValues::MaxTextureSize);
		const std::int32_t rowsPerTexture = (maxTextureSize >= SlotSize ? maxTextureSize / SlotSize : (maxTextureSize >= 1 ? 1 : fullRows));
		if (maxTextureSize > 0 && maxTextureSize < atlasWidth) {
			LOGW("Tileset atlas width {} exceeds the device texture-size limit {}", atlasWidth, maxTextureSize);
		}

		Resources::QoiDecoder decoder;
		std::int32_t decodedBand = -1;
		bool lz4Reported = false;
		const bool colorZeroTransparent = (basePalette[0] >> 24) == 0;
		const std::uint32_t transparentColor = basePalette[0] & 0x00FFFFFFu;

		for (std::int32_t firstRow = 0; firstRow < fullRows; firstRow += rowsPerTexture) {
			const std::int32_t rows = std::min(rowsPerTexture, fullRows - firstRow);
			const std::size_t stride = std::size_t(atlasWidth) * std::size_t(pixelSize);
			const std::size_t stagingBytes = stride * std::size_t(rows) * SlotSize;
			std::unique_ptr<std::uint8_t[]> staging(new (std::nothrow) std::uint8_t[stagingBytes]);
			if (staging == nullptr) {
				LOGE("Cannot load tile set \"{}\": Out of memory for its atlas", name);
				return false;
			}
			std::memset(staging.get(), 0, stagingBytes);

			const std::int32_t groupEnd = std::min((firstRow + rows) * tilesPerRow, tilesInImage);
			for (std::int32_t t = firstRow * tilesPerRow; t < groupEnd; t++) {
				const std::int32_t row = t / tilesPerRow;
				const std::int32_t column = t % tilesPerRow;
				// Tiles come in order, so the bands are decoded in order too and each exactly once.
				while (decodedBand < row && decodedBand + 1 < bands) {
					decodedBand++;
					const std::int32_t bandRows = std::min(TileSize, height - decodedBand * TileSize);
					const std::int32_t pixelCount = width * bandRows;
					if ((flags & 0x08) != 0) {
						if (!lz4Reported) {
							LOGE("Tileset \"{}\" has its image content in LZ4, which this build does not support", name);
							lz4Reported = true;
						}
						std::memset(band.get(), 0, bandBytes);
					} else if (cursor != nullptr) {
						decoder.Decode(cursor, contentEnd, band.get(), pixelCount, format);
					} else {
						decoder.Decode(s, band.get(), pixelCount, format);
					}
					if (decoder.IsTruncated()) {
						// The tiles from the cut on would be filler: a damaged cache file is reported, not drawn.
						LOGE("Cannot load tile set \"{}\": Its image ends in band {} of {}", name, decodedBand, bands);
						return false;
					}
				}

				std::uint8_t* slot = staging.get() + std::size_t(row - firstRow) * SlotSize * stride + std::size_t(column) * SlotSize * std::size_t(pixelSize);
				const bool trueColorTile = (format == 4 && isTrueColor(t));
				bool opaque = true;
				for (std::int32_t y = 0; y < TileSize; y++) {
					const std::uint8_t* source = band.get() + (std::size_t(y) * std::size_t(width) + std::size_t(column) * TileSize) * std::size_t(format);
					std::uint8_t* target = slot + std::size_t(y + 1) * stride + std::size_t(pixelSize);
					for (std::int32_t x = 0; x < TileSize; x++, source += format, target += pixelSize) {
						if (trueColorTile) {
							std::memcpy(target, source, 4);
							opaque &= (source[3] == 255);
							continue;
						}
						const std::uint8_t stored = source[0];
						const bool transparent = (format == 4 ? source[3] == 0 : stored == 0);
						if (transparent) {
							opaque = false;
							if (pixelSize == 4) {
								std::memcpy(target, &transparentColor, 4);
							} else {
								target[0] = 0;
							}
							continue;
						}
						// Transparency is decided on the stored index: remapping only recolours.
						const std::uint8_t index = (remapping != nullptr ? remapping[stored] : stored);
						if (pixelSize == 4) {
							const std::uint32_t color = basePalette[index];
							std::memcpy(target, &color, 4);
							opaque &= ((color >> 24) == 255);
						} else {
							target[0] = index;
						}
					}
				}
				if (t < tileCount) {
					tileSet.UpdateTileOpacity(t, slot + stride + std::size_t(pixelSize), std::int32_t(stride), indexed, basePalette, false);
					tileSet.IsTileOpaque.set(std::uint64_t(t), opaque);
				}
				fillSlotBorder(slot, stride, pixelSize);
			}

			std::unique_ptr<Vorn::Texture> texture;
			const std::int32_t textureHeight = rows * SlotSize;
			if (tileAtlasUpload) {
				if (!tileAtlasUpload(staging.get(), atlasWidth, textureHeight, indexed)) {
					return false;
				}
				continue;
			}
			if (indexed) {
				if (!CreateIndexedTexture(texture, tileSet.Path.data(), staging.get(), atlasWidth, textureHeight, 1, colorZeroTransparent)) {
					texture.reset();
				}
			} else {
				texture = std::make_unique<Vorn::Texture>();
				if (!texture->Initialize(name, Vorn::PixelFormat::RGBA8, atlasWidth, textureHeight) ||
					!texture->UploadSubImage(staging.get(), 0, 0, atlasWidth, textureHeight)) {
					texture.reset();
				}
			}
			if (texture == nullptr) {
				// The render core said why; a tile set without its atlas cannot be drawn.
				return false;
			}
			texture->SetMinFiltering(Vorn::SamplerFilter::Nearest);
			texture->SetMagFiltering(Vorn::SamplerFilter::Nearest);
			tileSet.Textures.push_back(std::move(texture));
		}
		return true;
	}
}
