#pragma once

// The game's own picture files made by the tests: the 12-byte lead that sprite sheets and tile
// sets share, and whole ".aura" sprite sheets with their header, frame table and QOI pixels. Every
// sheet is also kept as a seed of the image-file fuzz target.

#include "Zelk2/Resources/QoiTestSupport.h"

#include <Zelk2/Resources/ImageFile.h>

#include <Support/TestSupport.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ImageFileTesting
{
	inline void put16(std::string& out, std::uint16_t value)
	{
		out += char(value & 0xFF);
		out += char(value >> 8);
	}

	inline void put32(std::string& out, std::uint32_t value)
	{
		for (int i = 0; i < 4; i++) {
			out += char((value >> (i * 8)) & 0xFF);
		}
	}

	/** The lead: signature, version and the file kind's flags. */
	inline std::string resourceFileHeader(std::uint8_t flags, std::uint8_t version = Zelk2::Resources::ResourceFileHeader::CurrentVersion)
	{
		std::string out("\xEF\xBB\xBF\xE2\x98\x84\xEF\xB8\x8F\x20", 10);
		out += char(version);
		out += char(flags);
		return out;
	}

	/** A sprite sheet. By default a 2 × 1 grid of 2 × 2 frames of one channel, every spot absent. */
	struct Aura
	{
		std::uint8_t flags = Zelk2::Resources::AuraFlags::Required;
		std::uint8_t channels = 1;
		std::uint32_t frameWidth = 2, frameHeight = 2;
		std::uint8_t columns = 2, rows = 1;
		std::uint16_t frameCount = 2;
		/** Duration × 256. */
		std::uint16_t duration = 0;
		std::uint16_t hotspot[2] = {0xFFFF, 0xFFFF};
		std::uint16_t coldspot[2] = {0xFFFF, 0xFFFF};
		std::uint16_t gunspot[2] = {0xFFFF, 0xFFFF};
		/** With flag 0x04: the sheet size and the frame table. */
		std::uint16_t sheetWidth = 0, sheetHeight = 0;
		std::vector<Zelk2::Resources::FrameEntry> frames;
		/** Sheet width × height pixels of `channels` bytes, row by row; missing ones are written as zeros. */
		std::vector<std::uint8_t> pixels;
		std::uint8_t version = Zelk2::Resources::ResourceFileHeader::CurrentVersion;

		std::int32_t width() const
		{
			return (flags & Zelk2::Resources::AuraFlags::FrameTable) != 0 ? sheetWidth : std::int32_t(frameWidth * columns);
		}
		std::int32_t height() const
		{
			return (flags & Zelk2::Resources::AuraFlags::FrameTable) != 0 ? sheetHeight : std::int32_t(frameHeight * rows);
		}

		/** Everything before the pixels. */
		std::string header() const
		{
			std::string out = resourceFileHeader(flags, version);
			out += char(channels);
			put32(out, frameWidth);
			put32(out, frameHeight);
			out += char(columns);
			out += char(rows);
			put16(out, frameCount);
			put16(out, duration);
			for (const std::uint16_t* spot : {hotspot, coldspot, gunspot}) {
				put16(out, spot[0]);
				put16(out, spot[1]);
			}
			if ((flags & Zelk2::Resources::AuraFlags::FrameTable) != 0) {
				put16(out, sheetWidth);
				put16(out, sheetHeight);
				for (const Zelk2::Resources::FrameEntry& frame : frames) {
					put16(out, frame.X);
					put16(out, frame.Y);
					put16(out, frame.Width);
					put16(out, frame.Height);
					put16(out, std::uint16_t(frame.OffsetX));
					put16(out, std::uint16_t(frame.OffsetY));
				}
			}
			return out;
		}

		std::string bytes() const
		{
			std::vector<std::uint8_t> sheet = pixels;
			sheet.resize(std::size_t(width()) * std::size_t(height()) * channels);
			const std::string file = header() + QoiTesting::encode(sheet, width(), height(), channels);
			Testing::KeepFuzzSeed("ImageFileFuzzer", file);
			return file;
		}
	};
}
