#pragma once

// Writes legacy animation libraries ("Anims.qza") from a plain description, following the format's
// byte tables: the header with its set offsets, then per set its 44-byte header and four blocks
// (animation records, frame records, images, sample records), zlib-packed as the legacy files pack
// them. Sample records are laid out as "AS  " or "ASFF" records. Every count, size and magic can be
// forged, so that tests reach each check of the reader. Written independently of the reader.

#include "BlockWriter.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Fixtures
{
	struct LibraryFrame
	{
		std::int16_t sizeX = 0;
		std::int16_t sizeY = 0;
		std::int16_t coldspotX = 0;
		std::int16_t coldspotY = 0;
		std::int16_t hotspotX = 0;
		std::int16_t hotspotY = 0;
		std::int16_t gunspotX = 0;
		std::int16_t gunspotY = 0;
		/** The image's offset in the image block; where this frame's image is written when not given. */
		std::optional<std::int32_t> imageAddress;
		std::int32_t maskAddress = 0;
		/** Stored in front of the codes: bit 15 marks a translucent frame. */
		std::uint16_t imageFlags = 0;
		/** The run codes and pixel bytes after the two words. */
		std::string codes;
	};

	struct LibraryAnimation
	{
		/** Written instead of frames.size(). */
		std::optional<std::uint16_t> frameCount;
		std::uint16_t frameRate = 10;
		std::vector<LibraryFrame> frames;
	};

	struct LibrarySample
	{
		/** "AS  " or "ASFF". */
		std::string format = "AS  ";
		std::uint16_t flags = 0;
		std::uint32_t sampleRate = 22050;
		std::string data;
		/** Bytes after the record's chunk (the total size exceeds the chunk by 12 plus these). */
		std::uint32_t surplus = 0;
		/** Written instead of the real chunk size (the data is still written, and the total size still counts it). */
		std::optional<std::uint32_t> chunkSize;
		std::string riff = "RIFF";
		std::string samp = "SAMP";
	};

	struct LibrarySet
	{
		std::string magic = "ANIM";
		std::vector<LibraryAnimation> animations;
		std::vector<LibrarySample> samples;
		/** Written instead of the real counts. */
		std::optional<std::uint8_t> animationCount;
		std::optional<std::uint8_t> sampleCount;
		/** Unpacked contents used instead of the generated ones, per block. */
		std::array<std::optional<std::string>, 4> blockContents;
	};

	struct AnimLibrary
	{
		std::string magic = "ALIB";
		std::uint32_t signature = 0x00BEBA00;
		std::uint32_t version = 0x18080200;
		/** 28 + 4 x the set count when not given. */
		std::optional<std::uint32_t> headerSize;
		/** Written instead of sets.size() (the offsets table follows the written count). */
		std::optional<std::uint32_t> setCount;
		std::vector<LibrarySet> sets;
		/** Only the first this many sets are written (a library cut short). */
		std::optional<std::size_t> writtenSets;
	};

	class AnimLibraryWriter
	{
	public:
		static std::string Tag(const std::string& text)
		{
			if (text.size() != 4) {
				Fail("tag of " + std::to_string(text.size()) + " bytes");
			}
			return text;
		}

		static std::string SampleRecord(const LibrarySample& sample)
		{
			const bool asff = (sample.format == "ASFF");
			const std::uint32_t fixed = (asff ? 64 : 76);
			const std::uint32_t realChunk = fixed + std::uint32_t(sample.data.size());
			const std::uint32_t chunk = sample.chunkSize.value_or(realChunk);
			BlockWriter w;
			// The total size always spans the bytes really written, so that a reader can step over the record.
			w.U32(realChunk + 12 + sample.surplus);
			w.Append(Tag(sample.riff));
			w.U32(chunk);
			w.Append(Tag(sample.format));
			w.Append(Tag(sample.samp));
			w.Fill(4, 0xC1);
			w.Fill(asff ? 28 : 40, 0xC2);
			w.U16(sample.flags);
			w.Fill(2, 0xC3).Fill(4, 0xC4).Fill(8, 0xC5);
			w.U32(sample.sampleRate);
			w.Append(sample.data);
			w.Fill(4, 0xC6);
			w.Fill(sample.surplus, 0xC7);
			return w.Data();
		}

		/** The four unpacked blocks of a set. */
		static std::array<std::string, 4> Blocks(const LibrarySet& set)
		{
			BlockWriter animations;
			BlockWriter frames;
			BlockWriter images;
			BlockWriter samples;
			for (const LibraryAnimation& animation : set.animations) {
				animations.U16(animation.frameCount.value_or(std::uint16_t(animation.frames.size())));
				animations.U16(animation.frameRate);
				animations.Fill(4, 0xD1);
				for (const LibraryFrame& frame : animation.frames) {
					const std::int32_t address = frame.imageAddress.value_or(std::int32_t(images.Size()));
					images.U16(frame.imageFlags).U16(0xD2D2);
					images.Append(frame.codes);
					frames.I16(frame.sizeX).I16(frame.sizeY).I16(frame.coldspotX).I16(frame.coldspotY);
					frames.I16(frame.hotspotX).I16(frame.hotspotY).I16(frame.gunspotX).I16(frame.gunspotY);
					frames.I32(address).I32(frame.maskAddress);
				}
			}
			for (const LibrarySample& sample : set.samples) {
				samples.Append(SampleRecord(sample));
			}
			std::array<std::string, 4> blocks = {animations.Data(), frames.Data(), images.Data(), samples.Data()};
			for (std::size_t i = 0; i < 4; i++) {
				if (set.blockContents[i]) {
					blocks[i] = *set.blockContents[i];
				}
			}
			return blocks;
		}

		static std::string Set(const LibrarySet& set)
		{
			const std::array<std::string, 4> blocks = Blocks(set);
			BlockWriter w;
			w.Append(Tag(set.magic));
			w.U8(set.animationCount.value_or(std::uint8_t(set.animations.size())));
			w.U8(set.sampleCount.value_or(std::uint8_t(set.samples.size())));
			std::uint16_t frameCount = 0;
			for (const LibraryAnimation& animation : set.animations) {
				frameCount = std::uint16_t(frameCount + animation.frames.size());
			}
			w.U16(frameCount);
			w.Fill(4, 0xE1);
			std::string packedBlocks;
			for (const std::string& block : blocks) {
				// An empty block is stored as zero bytes; any other is zlib-packed.
				const std::string packed = (block.empty() ? std::string() : BlockWriter::Pack(block));
				w.U32(std::uint32_t(packed.size())).U32(std::uint32_t(block.size()));
				packedBlocks += packed;
			}
			return w.Data() + packedBlocks;
		}

		static std::string Write(const AnimLibrary& library)
		{
			const std::uint32_t setCount = library.setCount.value_or(std::uint32_t(library.sets.size()));
			BlockWriter w;
			w.Append(Tag(library.magic));
			w.U32(library.signature);
			w.U32(library.headerSize.value_or(28 + 4 * setCount));
			w.U32(library.version);
			w.U32(0xF1F1F1F1).U32(0xF2F2F2F2);
			w.U32(setCount);
			std::vector<std::string> sets;
			const std::size_t written = std::min(library.writtenSets.value_or(library.sets.size()), library.sets.size());
			for (std::size_t i = 0; i < written; i++) {
				sets.push_back(Set(library.sets[i]));
			}
			// The offsets are not used by the reader; they are written as the real ones, and only for the
			// sets there are (a forged count does not make the file larger).
			std::uint32_t offset = 28 + 4 * setCount;
			for (std::uint32_t i = 0; i < std::min<std::uint32_t>(setCount, std::uint32_t(library.sets.size())); i++) {
				w.U32(offset);
				if (i < sets.size()) {
					offset += std::uint32_t(sets[i].size());
				}
			}
			for (const std::string& set : sets) {
				w.Append(set);
			}
			return w.Data();
		}

		/** A library of `setCount` empty sets. */
		static AnimLibrary Empty(std::size_t setCount)
		{
			AnimLibrary library;
			library.sets.resize(setCount);
			return library;
		}
	};

	/** Puts one 2 x 1 animation of indexes 5 and 6 where the base game's "Pickup/carrot" is (set 67, animation 21). */
	inline void AddCarrot(AnimLibrary& library)
	{
		LibraryAnimation carrot;
		LibraryFrame frame;
		frame.sizeX = 2;
		frame.sizeY = 1;
		frame.codes = std::string("\x82\x05\x06", 3);
		carrot.frames.push_back(frame);
		library.sets[67].animations.resize(22);
		library.sets[67].animations[21] = carrot;
	}
}
