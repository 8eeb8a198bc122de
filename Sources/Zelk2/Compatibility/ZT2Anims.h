#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/PakWriter.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Compatibility/ConversionProgress.h"
#include "Zelk2/Compatibility/ZT2Version.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Compatibility
{
	class ZT2Block;

	/**
		The legacy animation library ("Anims.qza", "AnimsSw.qza"): every animation and sound sample of
		the legacy game, in sets of four packed blocks. Convert() reads it, tells the edition from its
		header size, and imports the animations as sprite sheets and the samples as WAV files into the
		cache's pak. Only static operations; everything runs on the converting thread.

		Reading is bounded by the file: the header size must match the set count and lie inside the
		file, blocks are cut to what the file holds, frame counts to what their block holds, sample
		records must fit their block, frames too large to be real are left empty, and the frame
		decoder never writes beyond its frame.
	*/
	class ZT2Anims
	{
	public:
		/** One frame of an animation. */
		struct FrameSection
		{
			std::int16_t SizeX = 0;
			std::int16_t SizeY = 0;
			std::int16_t ColdspotX = 0;
			std::int16_t ColdspotY = 0;
			/** Offset of the frame's top-left corner from the animation's hot spot. */
			std::int16_t HotspotX = 0;
			std::int16_t HotspotY = 0;
			std::int16_t GunspotX = 0;
			std::int16_t GunspotY = 0;
			/** Offset of the frame's image in the set's image block. */
			std::int32_t ImageAddress = 0;
			/** Read, not used. */
			std::int32_t MaskAddress = 0;
			/** SizeX x SizeY palette indices, row by row, 0 transparent; null for an empty frame. */
			std::unique_ptr<std::uint8_t[]> ImageData;
			bool Translucent = false;
		};

		/** One animation; the box fields cover every frame around the common hot spot. */
		struct AnimSection
		{
			std::uint16_t FrameCount = 0;
			std::uint16_t FrameRate = 0;
			Haxel::Containers::SmallVector<FrameSection, 0> Frames;
			/** Index of the set in the library. */
			std::int32_t Set = 0;
			/** Index of the animation in its set. */
			std::uint16_t Anim = 0;
			/** OriginX + ExtentX, OriginY + ExtentY. */
			std::int16_t SizeX = 0;
			std::int16_t SizeY = 0;
			/** Largest HotspotX + SizeX (Y likewise) over the frames, never below 0. */
			std::int16_t ExtentX = 0;
			std::int16_t ExtentY = 0;
			/** Largest -HotspotX (Y likewise) over the frames, never below 0: where the hot spot lies in the box. */
			std::int16_t OriginX = 0;
			std::int16_t OriginY = 0;
			/** The frame grid of the sprite sheet, chosen by the import. */
			std::uint8_t Columns = 0;
			std::uint8_t Rows = 0;
		};

		/** One sound sample. */
		struct SampleSection
		{
			std::int32_t Set = 0;
			std::uint16_t IdInSet = 0;
			std::uint32_t SampleRate = 0;
			std::uint32_t DataSize = 0;
			/** Signed 8-bit or 16-bit little-endian PCM as stored. */
			std::unique_ptr<std::uint8_t[]> Data;
			/** Bit 2: 16-bit samples. */
			std::uint16_t Flags = 0;
		};

		/** Where a frame lies in a packed sprite sheet; the offset places it inside a cell of the grid's size. */
		struct FrameRect
		{
			std::int32_t X = 0;
			std::int32_t Y = 0;
			std::int32_t Width = 0;
			std::int32_t Height = 0;
			std::int32_t OffsetX = 0;
			std::int32_t OffsetY = 0;
		};

		/** A row of frames during packing: its place and height, and an x cursor per page column. */
		struct FrameShelf
		{
			std::int32_t Y = 0;
			std::int32_t Height = 0;
			std::int32_t Cursor[2] = {0, 0};
		};

		/** The longest side of a sprite sheet: a grid larger than this is refused rather than allocated. */
		static constexpr std::int32_t MaxSheetSide = 8192;
		/** Empty pixels around every frame of a sheet, so that filtering never reaches a neighbour. */
		static constexpr std::int32_t SheetBorder = 2;

		/** Bit of SampleSection::Flags. */
		static constexpr std::uint16_t SampleFlag16Bit = 0x04;

		/**
			Reads the library at `path`, detects the edition and imports its animations and samples
			into `pak`. `progress` is the step's range: the sets take its first 20 %, the animations the
			next 70 %, the samples the rest. Unknown when the file cannot be read, is not a library, or
			is an edition that is not supported (nothing is imported then), and when the stop request of
			`progress` ends the reading early (the caller tells that case apart by asking `progress`).
		*/
		static ZT2Version Convert(Haxel::Containers::StringView path, Haxel::IO::PakWriter& pak, ConversionProgress progress);

		/** Writes each animation as a sprite sheet into `pak`; sets the animations' frame grid. */
		static void ImportAnimations(Haxel::IO::PakWriter& pak, ZT2Version version, Haxel::Containers::SmallVector<AnimSection, 0>& animations,
			ConversionProgress progress);

		/**
			Places `rects` in `order` on shelves with a gap of 2 pixels, within `widthLimit` and page
			columns of `pageSize` (at most two of each; with `splitRows` also two page rows). True when
			every rectangle found a place; `usedWidth` and `usedHeight` cover what was placed either way.
		*/
		static bool PackFrames(Haxel::Containers::SmallVector<FrameRect, 0>& rects, const Haxel::Containers::SmallVector<std::int32_t, 0>& order,
			std::int32_t widthLimit, std::int32_t pageSize, bool splitRows, Haxel::Containers::SmallVector<FrameShelf, 0>& shelves,
			std::int32_t& usedWidth, std::int32_t& usedHeight);

		/** Writes each sample the edition's sample mapping names as "Animations/<Category>/<Name>.wav" into `pak`. */
		static void ImportAudioSamples(Haxel::IO::PakWriter& pak, ZT2Version version, const Haxel::Containers::SmallVector<SampleSection, 0>& samples,
			ConversionProgress progress);

		/** Decodes the run-length image of `frame` at its address in the image block into a buffer of exactly SizeX x SizeY bytes. */
		static void DecodeFrameImage(ZT2Block& images, FrameSection& frame);

		/** A mono PCM WAV file of `sample`, with leading padding dropped and 8-bit data made unsigned. */
		static void WriteWaveFile(Haxel::IO::Stream& output, const SampleSection& sample);
	};
}
