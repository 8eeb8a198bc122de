#pragma once

// What the conversion writes, read once more by the game's own readers, which must see what the
// test-side reader of ConvertedFileReader.h sees: sprite sheets through the image-file reader, tile
// sets through the content resolver's tile-set reader (atlases handed to the check instead of
// textures, so no device is needed), episodes through the episode reader and samples through the
// audio loader.

#include "ConvertedFileReader.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Vorn/Audio/AudioLoaderWav.h>
#include <Vorn/Graphics/RHI/RhiCapabilitiesBase.h>
#include <Vorn/ServiceLocator.h>
#include <Zelk2/ContentResolver/ContentResolver.h>
#include <Zelk2/Episode.h>
#include <Zelk2/Resources/ImageFile.h>
#include <Zelk2/Tiles/TileSet.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	/** The game's sprite-sheet reader gives the header, the frame table and the pixels that `expected` holds. */
	inline void ExpectSheetReadByTheGame(const std::string& bytes, const SpriteSheet& expected)
	{
		using namespace Zelk2::Resources;
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		SpriteSheetHeader header;
		Haxel::Containers::SmallVector<FrameEntry, 0> frames;
		ASSERT_EQ(SpriteSheetError::None, ReadSpriteSheetHeader(*stream, header, frames));
		EXPECT_EQ(expected.flags, header.Flags);
		EXPECT_EQ(expected.channels, header.Channels);
		EXPECT_EQ(std::uint32_t(expected.cellWidth), header.FrameWidth);
		EXPECT_EQ(std::uint32_t(expected.cellHeight), header.FrameHeight);
		EXPECT_EQ(expected.columns, header.FrameColumns);
		EXPECT_EQ(expected.rows, header.FrameRows);
		EXPECT_EQ(expected.frameCount, header.FrameCount);
		EXPECT_EQ(expected.duration, header.Duration);
		const std::uint16_t spots[6] = {header.Hotspot[0], header.Hotspot[1], header.Coldspot[0], header.Coldspot[1], header.Gunspot[0], header.Gunspot[1]};
		for (std::size_t i = 0; i < 6; i++) {
			EXPECT_EQ(expected.spots[i], spots[i]) << "spot value " << i;
		}
		EXPECT_EQ(expected.width, header.SheetWidth);
		EXPECT_EQ(expected.height, header.SheetHeight);
		ASSERT_EQ(expected.frames.size(), frames.size());
		for (std::size_t i = 0; i < frames.size(); i++) {
			const SheetFrame& e = expected.frames[i];
			const FrameEntry& f = frames[i];
			EXPECT_TRUE(e.x == f.X && e.y == f.Y && e.width == f.Width && e.height == f.Height && std::int16_t(e.offsetX) == f.OffsetX &&
				std::int16_t(e.offsetY) == f.OffsetY)
				<< "frame " << i;
		}
		std::vector<std::uint8_t> pixels(std::size_t(header.SheetWidth) * std::size_t(header.SheetHeight) * header.Channels);
		ASSERT_TRUE(Zelk2::ContentResolver::ReadImageFromFile(stream, pixels.data(), header.SheetWidth, header.SheetHeight, header.Channels, true,
			(header.Flags & AuraFlags::Lz4) != 0));
		EXPECT_TRUE(pixels == expected.pixels) << "the pixels differ";
	}

	/** Atlases the game's tile-set reader builds, caught instead of being made into textures. */
	struct CaughtAtlas
	{
		std::vector<std::uint8_t> pixels;
		std::int32_t width = 0;
		std::int32_t height = 0;
		bool indexed = false;
	};

	/**
		The game's tile-set reader, given the tile set's own palette, gives the count, the masks and
		in each tile's slot the pixels of `expected`: palette indices, or the colours they stand for
		once one true-colour tile makes the atlas true colour.
	*/
	inline void ExpectTileSetReadByTheGame(const std::string& bytes, const TilesetFile& expected)
	{
		// A device without a texture-size limit: the whole atlas arrives at once.
		class NoDevice final : public Vorn::RHI::RhiCapabilitiesBase
		{
		};
		static const bool registered = [] {
			Vorn::ServiceLocator::Get().RegisterRhiCapabilities(std::make_unique<NoDevice>());
			return true;
		}();
		static_cast<void>(registered);

		std::vector<CaughtAtlas> atlases;
		Zelk2::ContentResolver::SetTileAtlasUpload([&atlases](const std::uint8_t* pixels, std::int32_t width, std::int32_t height, bool indexed) {
			CaughtAtlas& atlas = atlases.emplace_back();
			atlas.pixels.assign(pixels, pixels + std::size_t(width) * std::size_t(height) * (indexed ? 1 : 4));
			atlas.width = width;
			atlas.height = height;
			atlas.indexed = indexed;
			return true;
		});
		Zelk2::ContentResolver& resolver = Zelk2::ContentResolver::Get();
		resolver.SetHeadless(false);
		Haxel::IO::MemoryStream stream(bytes.data(), std::int64_t(bytes.size()));
		std::unique_ptr<Zelk2::Tiles::TileSet> tileSet = resolver.RequestTileSet(stream, "Converted", 0, true, nullptr, nullptr, true);
		Zelk2::ContentResolver::SetTileAtlasUpload(nullptr);
		ASSERT_NE(nullptr, tileSet);

		EXPECT_EQ(std::int32_t(expected.count), tileSet->TileCount);
		ASSERT_EQ(std::uint32_t(expected.count) * Zelk2::Tiles::TileSet::MaskBytesPerTile, tileSet->MaskSize);
		for (std::uint32_t t = 0; t < expected.count; t++) {
			ASSERT_EQ(0, std::memcmp(tileSet->Mask.get() + std::size_t(t) * 128, expected.masks[t].data(), 128)) << "mask of tile " << t;
		}
		const std::uint32_t* palette = resolver.GetPalettes();
		for (std::size_t i = 0; i < 256; i++) {
			ASSERT_EQ(expected.palette[i], palette[i]) << "colour " << i;
		}

		ASSERT_EQ(1u, atlases.size());
		const CaughtAtlas& atlas = atlases[0];
		const bool trueColor = (expected.channels == 4 && std::find(expected.trueColor.begin(), expected.trueColor.end(), true) != expected.trueColor.end());
		EXPECT_EQ(!trueColor, atlas.indexed);
		const std::uint32_t columns = expected.width / 32;
		ASSERT_EQ(std::int32_t(columns * 34), atlas.width);
		ASSERT_EQ(std::int32_t(expected.height / 32 * 34), atlas.height);
		const std::size_t pixelSize = (atlas.indexed ? 1 : 4);
		for (std::uint32_t t = 0; t < expected.count; t++) {
			const std::uint32_t column = t % columns;
			const std::uint32_t row = t / columns;
			for (std::uint32_t y = 0; y < 32; y++) {
				for (std::uint32_t x = 0; x < 32; x++) {
					const std::uint8_t* stored = expected.At(column * 32 + x, row * 32 + y);
					const std::uint8_t* read =
						atlas.pixels.data() + ((std::size_t(row) * 34 + 1 + y) * std::size_t(atlas.width) + std::size_t(column) * 34 + 1 + x) * pixelSize;
					std::uint8_t wanted[4] = {stored[0], 0, 0, 0};
					if (!atlas.indexed) {
						if (expected.trueColor[t]) {
							std::memcpy(wanted, stored, 4);
						} else {
							// An index tile's pixel: its palette colour, the transparent colour's without alpha where it is 0.
							const std::uint32_t color = (stored[3] == 0 ? expected.palette[0] & 0x00FFFFFFu : expected.palette[stored[0]]);
							std::memcpy(wanted, &color, 4);
						}
					}
					ASSERT_EQ(0, std::memcmp(wanted, read, pixelSize)) << "tile " << t << " at " << x << "," << y;
				}
			}
		}
	}

	/** The game's episode reader gives the names, the position, the links and both pictures of `expected`. */
	inline void ExpectEpisodeReadByTheGame(const std::string& bytes, const std::string& fileName, const EpisodeFile& expected)
	{
		std::unique_ptr<Haxel::IO::Stream> stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		Zelk2::EpisodeTitleImage images[2];
		std::optional<Zelk2::Episode> episode = Zelk2::ContentResolver::ReadEpisode(stream, Testing::view("Episodes/" + fileName), images);
		ASSERT_TRUE(episode.has_value());
		EXPECT_EQ(fileName.substr(0, fileName.rfind('.')), Testing::str(episode->Name));
		EXPECT_EQ(expected.displayName, Testing::str(episode->DisplayName));
		EXPECT_EQ(expected.position, episode->Position);
		EXPECT_EQ(expected.firstLevel, Testing::str(episode->FirstLevel));
		EXPECT_EQ(expected.previous, Testing::str(episode->PreviousEpisode));
		EXPECT_EQ(expected.next, Testing::str(episode->NextEpisode));
		const struct
		{
			std::uint16_t width, height;
			const std::vector<std::uint8_t>& pixels;
		} pictures[2] = {{expected.titleWidth, expected.titleHeight, expected.title}, {expected.imageWidth, expected.imageHeight, expected.image}};
		for (std::size_t i = 0; i < 2; i++) {
			if (pictures[i].width == 0 || pictures[i].height == 0) {
				EXPECT_EQ(nullptr, images[i].Pixels) << "picture " << i;
				continue;
			}
			ASSERT_NE(nullptr, images[i].Pixels) << "picture " << i;
			EXPECT_EQ(pictures[i].width, images[i].Width);
			EXPECT_EQ(pictures[i].height, images[i].Height);
			EXPECT_EQ(0, std::memcmp(pictures[i].pixels.data(), images[i].Pixels.get(), pictures[i].pixels.size())) << "picture " << i;
		}
	}

	/** The game's audio loader takes the wave file as `rate` samples a second of `bytesPerSample` bytes, mono, with exactly `data` to play. */
	inline void ExpectWaveReadByTheGame(const std::string& bytes, std::int32_t rate, std::int32_t bytesPerSample, const std::string& data)
	{
		auto stream = std::make_unique<Haxel::IO::MemoryStream>(bytes.data(), std::int64_t(bytes.size()));
		Vorn::AudioLoaderWav loader(std::move(stream));
		ASSERT_TRUE(loader.hasLoaded());
		EXPECT_EQ(rate, loader.frequency());
		EXPECT_EQ(bytesPerSample, loader.bytesPerSample());
		EXPECT_EQ(1, loader.numChannels());
		EXPECT_EQ(std::int64_t(data.size()), loader.dataSize());
		EXPECT_EQ(data, bytes.substr(std::size_t(loader.dataOffset()), std::size_t(loader.dataSize())));
	}
}
