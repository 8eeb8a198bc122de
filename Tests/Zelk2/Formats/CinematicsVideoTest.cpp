// The two video layouts: their headers and refusals, the legacy block list, and the two frame
// decoders, on files the fixture writers make.

#include "Zelk2/UI/Fixtures/CineFeedWriter.h"
#include "Zelk2/UI/Fixtures/NativeVideoWriter.h"
#include "Zelk2/UI/Fixtures/VideoFiles.h"

#include <Shared/IO/MemoryStream.h>
#include <Support/TestSupport.h>
#include <Zelk2/Formats/CinematicsVideo.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using Fixtures::CineFeedFile;
using Fixtures::CineFeedFrame;
using Fixtures::CineFeedWriter;
using Fixtures::NativeRecord;
using Fixtures::NativeVideoFile;
using Fixtures::NativeVideoWriter;
using Haxel::TraceLevel;
using Testing::LogCapture;
using namespace Zelk2::Formats;

namespace
{
	// Takes ints so that values such as 0xFF and zeros can be listed plainly. The string carries
	// its own length, so a zero byte inside a record does not end it, as it would in a bare C
	// literal.
	std::string bytes(std::initializer_list<int> values)
	{
		std::string out;
		for (int v : values) {
			out.push_back(char(v));
		}
		return out;
	}

	// Turns the expected text into unsigned bytes that compare directly with a frame buffer. A
	// bare literal converted to the parameter stops at its first zero byte, so callers whose
	// pixels hold zeros build the string with an explicit length.
	std::vector<std::uint8_t> picture(const std::string& pixels)
	{
		return std::vector<std::uint8_t>(pixels.begin(), pixels.end());
	}

	/** Decodes every frame of a legacy file in turn, as the player does: swapping the two buffers first. */
	struct LegacyPlayback
	{
		LegacyVideoStreams streams;
		VideoHeader header;
		std::vector<std::uint8_t> current;
		std::vector<std::uint8_t> previous;
		std::uint8_t palette[VideoPaletteSize] = {};
		bool paletteChanged = false;
		// Counts calls to next(), failed ones too. The decoder receives it as the frame number,
		// which is the number the read error names.
		std::int32_t frameIndex = 0;

		// Reads the header through the stream before handing the stream over: after the move the
		// local pointer is empty. A refused header returns early, leaving the buffers unsized, so
		// next() must not be called then.
		bool open(const std::string& file)
		{
			std::unique_ptr<Haxel::IO::Stream> stream = Fixtures::OwnedStream(file);
			if (!ReadVideoHeader(*stream, std::int64_t(file.size()), "clip", header)) {
				return false;
			}
			// Both buffers start as zeros. Frame 0 therefore copies from a black picture, and
			// pixels a frame never writes have a known value.
			current.assign(std::size_t(header.Width) * std::size_t(header.Height), 0);
			previous = current;
			return streams.Open(std::move(stream), std::int64_t(file.size()), header.BodyOffset, "clip");
		}

		bool next()
		{
			// After the swap, current holds the picture from two frames back, not a cleared one. A
			// pixel the decoder skips keeps that older value, which the row 2 check of the
			// three-frame test relies on.
			std::swap(current, previous);
			// Cleared for each frame, so that a palette taken by frame 0 cannot pass for one in
			// frame 1.
			paletteChanged = false;
			return DecodeLegacyFrame(streams, frameIndex++, current.data(), previous.data(), header.Width, header.Height, palette, paletteChanged);
		}
	};

	struct NativeCase
	{
		const char* name;
		// One flag byte, then the operations. With flag 0 the operations begin at the second byte.
		std::string record;
		/** What an 8 × 4 frame of 1s becomes. */
		std::string expected;
	};

	// An operation that is undefined, cut short or too long for the frame ends the decoding but is
	// no failure: the call still returns true and the pixels written before it stay.
	TEST(CinematicsVideoTest, NativeOperationsWriteWhatTheyAnnounceAndStopQuietlyWhenTheyDoNotFit)
	{
		const std::string ones(32, '\x01');
		// Overwrites as many bytes as the part holds, so the picture stays 32 bytes long. An empty
		// part changes nothing, whatever the position.
		auto with = [&ones](std::size_t at, const std::string& part) {
			std::string frame = ones;
			frame.replace(at, part.size(), part);
			return frame;
		};
		// Short operations carry their count in the low bits: 0x80 fills 0 + 3 pixels, 0x82 fills
		// 5, 0xC0 skips 1 and 0xDF skips 32. The 0xE0, 0xE1 and 0xE2 forms skip, copy literals and
		// fill with a u16 count, low byte first. In "skips then a fill", 0xC1 skips 2 and 0xE0
		// 0x03 0x00 skips 3, so the fill starts at pixel 5. In the case with 0xDD, 30 pixels are
		// skipped and a fill of 5 would end at 35 of 32, so not even the last two are written.
		const NativeCase cases[] = {
			{"flag 0 then the end leaves the picture", bytes({0, 0xFF}), ones},
			{"0x80 0x05 fills three", bytes({0, 0x80, 0x05, 0xFF}), with(0, "\x05\x05\x05")},
			{"0xBF fills sixty-six, past the frame: not done", bytes({0, 0xBF, 0x07}), ones},
			{"0xE2 0x10 0x00 0x07 fills sixteen", bytes({0, 0xE2, 0x10, 0x00, 0x07}), with(0, std::string(16, '\x07'))},
			{"a literal of op + 1 bytes", bytes({0, 0x02, 9, 8, 7}), with(0, "\x09\x08\x07")},
			{"skips then a fill", bytes({0, 0xC1, 0xE0, 0x03, 0x00, 0x80, 0x04}), with(5, "\x04\x04\x04")},
			{"0xE1 and a u16 count", bytes({0, 0xC0, 0xE1, 0x02, 0x00, 6, 6}), with(1, "\x06\x06")},
			{"an undefined operation ends the frame", bytes({0, 0x80, 0x05, 0xE3, 0x80, 0x09}), with(0, "\x05\x05\x05")},
			{"a literal cut by the record's end is not done", bytes({0, 0x80, 0x05, 0x03, 1, 2}), with(0, "\x05\x05\x05")},
			{"a skip to the frame's end, then nothing fits", bytes({0, 0xDF, 0x00, 7}), ones},
			{"a fill that would pass the frame is not done", bytes({0, 0xDD, 0x82, 0x03}), with(30, "")},
			{"the record may end without 0xFF", bytes({0, 0xC7, 0x80, 0x02}), with(8, "\x02\x02\x02")},
		};
		for (const NativeCase& c : cases) {
			SCOPED_TRACE(c.name);
			// Filled with ones rather than zeros, so a skipped pixel can be told from one written
			// as zero.
			std::vector<std::uint8_t> frame(32, 1);
			std::uint8_t palette[VideoPaletteSize] = {};
			bool changed = false;
			EXPECT_TRUE(DecodeNativeFrame(reinterpret_cast<const std::uint8_t*>(c.record.data()), std::uint32_t(c.record.size()), frame.data(), 8, 4,
				palette, changed));
			EXPECT_EQ(frame, picture(c.expected));
			EXPECT_FALSE(changed);
		}
	}

	// The same 0xBF operation that is refused in the 32-pixel frame above fits here: 0x3F + 3 = 66
	// pixels of 100, which leaves 34 ones to show where the fill stops.
	TEST(CinematicsVideoTest, TheLongestShortFillWritesSixtySixPixels)
	{
		const std::string record = bytes({0, 0xBF, 9, 0xFF});
		std::vector<std::uint8_t> frame(100, 1);
		std::uint8_t palette[VideoPaletteSize] = {};
		bool changed = false;
		EXPECT_TRUE(DecodeNativeFrame(reinterpret_cast<const std::uint8_t*>(record.data()), std::uint32_t(record.size()), frame.data(), 10, 10, palette,
			changed));
		std::vector<std::uint8_t> expected(100, 1);
		std::fill(expected.begin(), expected.begin() + 66, 9);
		EXPECT_EQ(frame, expected);
	}

	TEST(CinematicsVideoTest, ANativePaletteIsTakenWhenItFitsItsRecordAndRefusedWhenNot)
	{
		const std::string palette = Fixtures::RampVideoPalette();
		NativeRecord record;
		// The palette stands between the flag byte and the operations. The four-pixel fill after
		// it lands at pixel 0 only if the decoder moved past all 1024 palette bytes.
		record.Flags(1, palette).Fill(4, 3).End();
		std::vector<std::uint8_t> frame(32, 1);
		std::uint8_t read[VideoPaletteSize] = {};
		bool changed = false;
		EXPECT_TRUE(DecodeNativeFrame(reinterpret_cast<const std::uint8_t*>(record.bytes.data()), std::uint32_t(record.bytes.size()), frame.data(), 8, 4,
			read, changed));
		EXPECT_TRUE(changed);
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(read), VideoPaletteSize), palette);
		// Pixels 3 and 4 sit on either side of the fill's end, so a count wrong by one shows here.
		EXPECT_EQ(frame[3], 3);
		EXPECT_EQ(frame[4], 1);

		// 1024 bytes after the flag are needed: with one missing, the frame is left alone.
		const std::string cut = "\x01" + palette.substr(0, VideoPaletteSize - 1);
		std::vector<std::uint8_t> untouched(32, 1);
		std::uint8_t other[VideoPaletteSize] = {};
		// The first decode left this true, so it must be cleared before it can show that the cut
		// palette was not taken.
		changed = false;
		// The record is 1 + 1023 = 1024 bytes where 1025 are needed. Unlike an operation that does
		// not fit, a short palette makes the call return false.
		EXPECT_FALSE(DecodeNativeFrame(reinterpret_cast<const std::uint8_t*>(cut.data()), std::uint32_t(cut.size()), untouched.data(), 8, 4, other, changed));
		EXPECT_FALSE(changed);
		EXPECT_EQ(untouched, std::vector<std::uint8_t>(32, 1));
	}

	// Each frame's expected picture depends on the one before it, so the three must be decoded in
	// order through the same playback.
	TEST(CinematicsVideoTest, LegacyRowsLiteralsAndCopiesRebuildTheFrameFromThePreviousOne)
	{
		CineFeedFile file;
		file.width = 8;
		file.height = 3;
		// Frame 0: three rows of literals, with a palette.
		CineFeedFrame first;
		first.Flag(1, Fixtures::RampVideoPalette()).Literal("\x01\x02\x03\x04\x05\x06\x07\x08").EndRow();
		first.Literal("\x11\x12\x13\x14\x15\x16\x17\x18").EndRow();
		first.Literal(std::string(8, '\x21')).EndRow();
		file.frames.push_back(first);
		// Frame 1: row 0 repeats; row 1 copies 24 pixels from one row up (only 8 fit) then its end;
		// row 2 copies from above row 0 (nothing), then a literal of 10 with 4 left, then the end.
		CineFeedFrame second;
		// With no operation before it, the row's end copies all eight pixels from the same row of
		// the previous frame.
		second.Flag(2).EndRow();
		// The third argument picks the source row around a middle of 127: 127 is the same row, 126
		// one row up, 128 one row down. For row 1, 126 means row 0.
		second.Copy(24, 0, 126).EndRow();
		second.Copy(24, 0, 127 - 3).LiteralOp(10, "\x31\x32\x33\x34\x35\x36\x37\x38\x39\x3A").EndRow();
		file.frames.push_back(second);
		// Frame 2: the u16 forms, 0x00 with a count and 0x81 with a count, in step after the dropped bytes.
		CineFeedFrame third;
		third.Flag(0).Literal("\x41\x42").Copy(3, 2, 127).EndRow();
		// Written by hand to force the long form: 0x00, then the count 2 as a u16, goes to
		// sub-stream 0, while the two pixels go to sub-stream 3.
		third.streams[0] += bytes({0x00, 0x02, 0x00});
		third.streams[3] += "\x51\x52";
		// From row 1, 128 points to row 2 of frame 1, which is all zeros, so x 2 and 3 become 0.
		// The row's end then takes x 4 to 7 from row 1.
		third.Copy(2, 6, 128).EndRow();
		third.EndRow();
		file.frames.push_back(third);

		LegacyPlayback playback;
		ASSERT_TRUE(playback.open(CineFeedWriter::Write(file)));
		EXPECT_EQ(playback.header.FrameCount, 3);
		EXPECT_EQ(playback.header.FrameDelay, 17);

		ASSERT_TRUE(playback.next());
		EXPECT_TRUE(playback.paletteChanged);
		EXPECT_EQ(std::string(reinterpret_cast<const char*>(playback.palette), VideoPaletteSize), Fixtures::RampVideoPalette());
		const std::vector<std::uint8_t> frame0 = picture("\x01\x02\x03\x04\x05\x06\x07\x08\x11\x12\x13\x14\x15\x16\x17\x18" + std::string(8, '\x21'));
		EXPECT_EQ(playback.current, frame0);

		ASSERT_TRUE(playback.next());
		EXPECT_FALSE(playback.paletteChanged) << "flag 2 carries no palette";
		// Row 2: the copy from row −1 writes nothing but moves x past the row; the literal then
		// stores nothing (x is 24), and the ten bytes are read all the same. The end copies nothing either: x is past the row.
		// So row 2 keeps what the buffer held two frames back: zeros.
		const std::vector<std::uint8_t> frame1 =
			picture("\x01\x02\x03\x04\x05\x06\x07\x08\x01\x02\x03\x04\x05\x06\x07\x08" + std::string(8, '\0'));
		EXPECT_EQ(playback.current, frame1);

		ASSERT_TRUE(playback.next());
		// Row 0: two literals, 3 copied from (2, row 0), the end copies the rest from the same place.
		// Row 1: the u16 literal "QR", then 2 copied from (6, row 2) of frame 1, then the rest from row 1.
		const std::vector<std::uint8_t> frame2 =
			picture(std::string("\x41\x42\x03\x04\x05\x06\x07\x08\x51\x52\x00\x00\x05\x06\x07\x08", 16) + std::string(8, '\0'));
		// Had the ten dropped bytes of frame 1 been left unread, this picture would begin with
		// 0x31 0x32 instead of 0x41 0x42.
		EXPECT_EQ(playback.current, frame2);
		EXPECT_FALSE(playback.streams.HasFailed());
	}

	TEST(CinematicsVideoTest, ALegacyLiteralPastTheRowStoresWhatFitsAndDropsTheRest)
	{
		CineFeedFile file;
		file.width = 8;
		file.height = 2;
		CineFeedFrame frame;
		// Four pixels are stored, then the literal of ten has room for four more, 0x0A to 0x0D.
		// The other six bytes are dropped and the row's end has nothing left to copy.
		frame.Flag(0).Literal("\x01\x02\x03\x04").LiteralOp(10, "\x0A\x0B\x0C\x0D\x0E\x0F\x10\x11\x12\x13").EndRow();
		// This row shows that the dropped bytes were still consumed: otherwise it would start with
		// 0x0E 0x0F. The six pixels after the literal come from the zeroed previous frame.
		frame.Literal("\x21\x22").EndRow();
		file.frames.push_back(frame);
		LegacyPlayback playback;
		ASSERT_TRUE(playback.open(CineFeedWriter::Write(file)));
		ASSERT_TRUE(playback.next());
		EXPECT_EQ(playback.current, picture(std::string("\x01\x02\x03\x04\x0A\x0B\x0C\x0D\x21\x22", 10) + std::string(6, '\0')));
	}

	TEST(CinematicsVideoTest, ALegacyStreamThatEndsEarlyGivesZerosAndOneMessage)
	{
		CineFeedFile file;
		file.width = 4;
		file.height = 2;
		CineFeedFrame frame;
		frame.Flag(0).Literal("\x05\x06\x07\x08").EndRow();
		// The second row's literal announces four bytes; sub-stream 3 has two.
		frame.LiteralOp(4, "\x09\x0A");
		file.frames.push_back(frame);
		LegacyPlayback playback;
		ASSERT_TRUE(playback.open(CineFeedWriter::Write(file)));
		LogCapture log;
		// Neither buffer holds a zero now, so the two zeros expected at the end of row 1 must have
		// been written by the decoder. Both get the same fill because next() swaps them.
		playback.current.assign(8, 0xEE);
		playback.previous.assign(8, 0xEE);
		EXPECT_FALSE(playback.next());
		EXPECT_EQ(playback.current, picture(std::string("\x05\x06\x07\x08\x09\x0A\x00\x00", 8)));
		EXPECT_TRUE(playback.streams.HasFailed());
		// The failure lasts: a later frame fails as well, but without a second message, which the
		// count below checks.
		EXPECT_FALSE(playback.next());
		ASSERT_EQ(log.count(TraceLevel::Error), 1u);
		// The message gives the four bytes asked for, not the two that were there.
		EXPECT_TRUE(log.contains(TraceLevel::Error, "Failed to read 4 bytes from stream 3 at frame 0"));
	}

	struct HeaderCase
	{
		const char* name;
		std::string file;
		/** Passed as the file's size instead of its length when set. */
		std::int64_t size;
		// The size check reports at Assert level and the other refusals at Error, so a case must
		// name its level to find its message.
		TraceLevel level;
		const char* message;
	};

	TEST(CinematicsVideoTest, HeadersAreRefusedWithTheirMessages)
	{
		// Starts from a file with two records that would be accepted and applies the change last,
		// so each case spoils just what it names and can override a field such as the frame count.
		auto native = [](auto change) {
			NativeVideoFile file;
			file.records.push_back(NativeRecord().Flags(0).Fill(4, 2).End());
			file.records.push_back(NativeRecord().Flags(0).End());
			change(file);
			return NativeVideoWriter::Write(file);
		};
		auto legacy = [](std::int32_t width, std::int32_t height) {
			CineFeedFile file;
			file.width = width;
			file.height = height;
			file.frames.push_back(CineFeedFrame().Flag(0));
			return CineFeedWriter::Write(file);
		};
		const std::string valid = native([](NativeVideoFile&) {});
		// A size of -1 stands for the file's real length. The 64 MiB case passes 0x4000000 with
		// the small valid file, so the refusal rests on the size given, not on the bytes in the
		// stream. The legacy case of 65536 x 65536 has 2^32 pixels, which a 32-bit product would
		// turn into 0, so the cap must be checked in a wider type.
		const HeaderCase cases[] = {
			{"32 bytes", valid.substr(0, 32), -1, TraceLevel::Assert, "Cannot load \"clip.qzv\" - Unexpected file size"},
			{"64 MiB", valid, 0x4000000, TraceLevel::Assert, "Cannot load \"clip.qzv\" - Unexpected file size"},
			{"another signature", "CineFood" + valid.substr(8), -1, TraceLevel::Error, "Cannot load \"clip.qzv\" - Invalid signature"},
			{"another content type", native([](NativeVideoFile& f) { f.contentType = 6; }), -1, TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Invalid signature"},
			{"version 2", native([](NativeVideoFile& f) { f.version = 2; }), -1, TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Version 2 is newer than supported"},
			{"pixel format 1", native([](NativeVideoFile& f) { f.pixelFormat = 1; }), -1, TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Unsupported pixel format 1 or codec 0"},
			{"codec 3 after an extension", native([](NativeVideoFile& f) { f.codec = 3, f.extension = "ext"; }), -1, TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Unsupported pixel format 0 or codec 3"},
			{"native width 0", native([](NativeVideoFile& f) { f.width = 0; }), -1, TraceLevel::Error, "Cannot load \"clip.qzv\" - Unexpected dimensions"},
			{"native without frames", native([](NativeVideoFile& f) { f.frameCount = 0; }), -1, TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Unexpected dimensions"},
			{"native above the pixel cap", native([](NativeVideoFile& f) { f.width = 4097, f.height = 4096; }), -1, TraceLevel::Error,
				"Cannot load \"clip.qzv\" - Unexpected dimensions"},
			{"legacy width 0", legacy(0, 4), -1, TraceLevel::Error, "Cannot load \"clip.qzv\" - Unexpected dimensions"},
			{"legacy negative height", legacy(4, -1), -1, TraceLevel::Error, "Cannot load \"clip.qzv\" - Unexpected dimensions"},
			{"legacy above the pixel cap", legacy(65536, 65536), -1, TraceLevel::Error, "Cannot load \"clip.qzv\" - Unexpected dimensions"},
		};
		for (const HeaderCase& c : cases) {
			SCOPED_TRACE(c.name);
			// A fresh capture for each case keeps the count below from including messages of
			// earlier cases.
			LogCapture log;
			Haxel::IO::MemoryStream stream(c.file.data(), std::int64_t(c.file.size()));
			VideoHeader header;
			EXPECT_FALSE(ReadVideoHeader(stream, c.size >= 0 ? c.size : std::int64_t(c.file.size()), "clip", header));
			EXPECT_TRUE(log.contains(c.level, c.message)) << (log.records().empty() ? std::string() : log.records().back().message);
			// Exactly one message across both levels: a refusal stops at the first failed check
			// instead of reporting several.
			EXPECT_EQ(log.count(TraceLevel::Error) + log.count(TraceLevel::Assert), 1u);
		}
	}

	TEST(CinematicsVideoTest, AcceptedHeadersStandAtTheBodyAndKeepTheDelay)
	{
		NativeVideoFile native;
		native.width = 640;
		native.height = 480;
		native.delayMilliseconds = 66;
		// Five extra header bytes, so the body's start has to take the extension into account.
		native.extension = "12345";
		native.records.push_back(NativeRecord().Flags(0).End());
		const std::string nativeBytes = NativeVideoWriter::Write(native);
		Haxel::IO::MemoryStream nativeStream(nativeBytes.data(), std::int64_t(nativeBytes.size()));
		VideoHeader header;
		ASSERT_TRUE(ReadVideoHeader(nativeStream, std::int64_t(nativeBytes.size()), "clip", header));
		EXPECT_EQ(header.Format, VideoFormat::Native);
		EXPECT_EQ(header.Width, 640);
		EXPECT_EQ(header.Height, 480);
		EXPECT_EQ(header.FrameDelay, 66);
		EXPECT_EQ(header.FrameCount, 1);
		EXPECT_EQ(header.BodyOffset, 30);
		// The stream itself must stand at the body, not just report its offset, so a caller can go
		// on reading from there.
		EXPECT_EQ(nativeStream.GetPosition(), 30);

		// Refused after the delay was read: the delay stays, so the player knows a header was there.
		native.codec = 1;
		const std::string refused = NativeVideoWriter::Write(native);
		Haxel::IO::MemoryStream refusedStream(refused.data(), std::int64_t(refused.size()));
		LogCapture log;
		EXPECT_FALSE(ReadVideoHeader(refusedStream, std::int64_t(refused.size()), "clip", header));
		EXPECT_EQ(header.FrameDelay, 66);

		CineFeedFile legacy;
		legacy.width = 320;
		legacy.height = 200;
		legacy.delayMilliseconds = 70;
		legacy.frames.push_back(CineFeedFrame().Flag(0));
		const std::string legacyBytes = CineFeedWriter::Write(legacy);
		Haxel::IO::MemoryStream legacyStream(legacyBytes.data(), std::int64_t(legacyBytes.size()));
		// The same header object held the native values, so these checks also show that the
		// format, size, delay and offset are all replaced.
		ASSERT_TRUE(ReadVideoHeader(legacyStream, std::int64_t(legacyBytes.size()), "clip", header));
		EXPECT_EQ(header.Format, VideoFormat::Legacy);
		EXPECT_EQ(header.Width, 320);
		EXPECT_EQ(header.Height, 200);
		EXPECT_EQ(header.FrameDelay, 70);
		EXPECT_EQ(header.BodyOffset, 52);
		EXPECT_EQ(legacyStream.GetPosition(), 52);
	}

	struct BlockListCase
	{
		const char* name;
		// What follows the 52 header bytes: blocks made of an i32 length and that many bytes.
		std::string body;
		/** The chunks of each sub-stream as (offset − 52, size); empty when the list is refused. */
		std::vector<std::vector<std::pair<int, int>>> expected;
		// Null marks a list that must be accepted; otherwise the list must be refused with this
		// text.
		const char* message;
	};

	// The length is written as given, independent of the data, so a case can announce a negative
	// length or more bytes than follow.
	std::string block(std::int32_t length, const std::string& data)
	{
		Fixtures::BlockWriter w;
		w.I32(length).Append(data);
		return w.Data();
	}

	TEST(CinematicsVideoTest, TheLegacyBlockListGoesToTheSubStreamsInTurnAndRefusesBlocksThatCannotBe)
	{
		// Blocks go to sub-streams 0, 1, 2, 3 and then 0 again. In the first case "aa" lies at 4,
		// after its length. The empty block takes only a length field, at 6, yet uses up
		// sub-stream 1's turn, so "b" at 14 goes to sub-stream 2, "ccc" at 19 to 3 and "d" at 26
		// back to 0. A list may also end in the middle of a group.
		const BlockListCase cases[] = {
			{"two groups, empty blocks left out", block(2, "aa") + block(0, "") + block(1, "b") + block(3, "ccc") + block(1, "d"),
				{{{4, 2}, {26, 1}}, {}, {{14, 1}}, {{19, 3}}}, nullptr},
			{"a group that reaches the end", block(1, "a") + block(1, "b"), {{{4, 1}}, {{9, 1}}, {}, {}}, nullptr},
			{"a negative length", block(1, "a") + block(-5, ""), {}, "Cannot load \"clip.qzv\" - A block of -5 bytes does not fit the file"},
			{"a length past the end", block(1, "a") + block(9, "bb"), {}, "Cannot load \"clip.qzv\" - A block of 9 bytes does not fit the file"},
			{"a length field cut short", block(1, "a") + "\x01\x00", {}, "Cannot load \"clip.qzv\" - The block list is cut short"},
		};
		for (const BlockListCase& c : cases) {
			SCOPED_TRACE(c.name);
			// The header is mere filler, as the block list reader is told where the body starts.
			// The new stream stands at 0, so the reader has to move to offset 52 itself.
			const std::string file = std::string(52, 'h') + c.body;
			Haxel::IO::MemoryStream stream(file.data(), std::int64_t(file.size()));
			LegacyVideoChunkList lists[LegacySubStreamCount];
			LogCapture log;
			const bool read = ReadLegacyBlockList(stream, std::int64_t(file.size()), 52, "clip", lists);
			if (c.message != nullptr) {
				EXPECT_FALSE(read);
				EXPECT_TRUE(log.contains(TraceLevel::Error, c.message));
				// Refused cases have no expected lists, so going on would index an empty vector.
				continue;
			}
			ASSERT_TRUE(read);
			for (int i = 0; i < LegacySubStreamCount; i++) {
				std::vector<std::pair<int, int>> chunks;
				for (const LegacyVideoChunk& chunk : lists[i]) {
					// Offsets are counted from the start of the file; taking off the header's 52
					// bytes makes them match the positions in the case's body.
					chunks.emplace_back(chunk.Offset - 52, chunk.Size);
				}
				EXPECT_EQ(chunks, c.expected[std::size_t(i)]) << "sub-stream " << i;
			}
		}
	}
}
