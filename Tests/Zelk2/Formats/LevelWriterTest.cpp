/*
 * Runs LevelWriter against a memory stream and checks the bytes it leaves there. `split` cuts a
 * finished file into a 13-byte prefix, a 4-byte length and a raw deflate body, and the tests
 * compare the inflated body with the fixture writer's output or with literal bytes. Where a file
 * is split, its LevelWriter sits in an inner block, so it is destroyed before the stream is read.
 * The last test uses a stream that is too small and looks only at what Finish returns.
 */
#include "../Compatibility/Fixtures/ConvertedFileReader.h"
#include "Fixtures/LevelFileWriter.h"

#include <Support/TestSupport.h>

#include <Shared/IO/MemoryStream.h>
#include <Zelk2/Formats/LevelWriter.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using Fixtures::LevelFile;
using Fixtures::LevelFileEvent;
using Fixtures::LevelFileLayer;
using Fixtures::LevelFileWriter;
using Haxel::TraceLevel;
using Haxel::IO::MemoryStream;
using Testing::LogCapture;
using Zelk2::EventType;
using namespace Zelk2::Formats;

namespace
{
	// A failed inflation is recorded without ending the test, so the caller still compares
	// whatever `out` holds.
	std::string inflateRaw(const std::string& packed)
	{
		std::string out;
		EXPECT_TRUE(Fixtures::InflateRaw(packed, out)) << "the body is not complete raw deflate data";
		return out;
	}

	// The parts of a file in the order they are stored; they stay empty and zero when the file is
	// too short to split.
	struct WrittenFile
	{
		std::string prefix;
		std::int32_t length = 0;
		std::string body;
	};

	/** Splits a written file into its 13 header bytes, the stored length and the inflated body. */
	WrittenFile split(const MemoryStream& stream)
	{
		const std::string bytes(reinterpret_cast<const char*>(stream.GetBuffer()), std::size_t(stream.GetSize()));
		WrittenFile file;
		// 17 is the 13 prefix bytes plus the 4 length bytes. This function returns a value, so it
		// cannot use the ASSERT macros; it records the failure and returns early instead.
		if (bytes.size() < 17) {
			ADD_FAILURE() << "file of " << bytes.size() << " bytes";
			return file;
		}
		file.prefix = bytes.substr(0, 13);
		// Copied bytewise because offset 13 is not aligned for a 32-bit integer.
		std::memcpy(&file.length, bytes.data() + 13, 4);
		// The stored length counts the packed bytes, not the inflated ones: a file of 50 bytes
		// must store 33.
		EXPECT_EQ(bytes.size() - 17, std::size_t(file.length));
		file.body = inflateRaw(bytes.substr(17));
		return file;
	}

	void writeEvent(LevelWriter& writer, const LevelFileEvent& event)
	{
		writer.WriteEvent(EventType(event.type), event.flags, event.generatorFlags, event.generatorDelay, event.params.data());
	}
}

// The same level is described twice: as a fixture `level`, from which the expected bytes come, and
// as a sequence of writer calls. A value changed in one must be changed in the other, and the
// calls must keep the order of the format.
TEST(LevelWriterTest, WritesTheBytesOfTheFormat)
{
	LevelFile level;
	level.levelFlags = 0x0115;
	level.displayName = "Written";
	level.nextLevel = "ep/next";
	level.tileSetName = "jungle1";
	level.musicPath = "boss1.qzb";
	level.ambientColor = 0x7F0A0B0C;
	level.weatherType = 3;
	level.weatherIntensity = 8;
	level.waterLevel = 640;
	level.specialTileIndex = 12;
	// The factor repeats the index in all four bytes, so entry 5 is 0x05050505 and a swapped or
	// shifted entry shows up.
	for (std::uint32_t i = 0; i < 256; i++) {
		level.palette[i] = i * 0x01010101u;
	}
	std::array<std::uint32_t, 256> named{};
	named[5] = 0xCAFE;
	level.namedPalettes = {{"named", named}};
	level.tileSets.resize(2);
	level.tileSets[0].flags = 1;
	level.tileSets[0].name = "extra";
	level.tileSets[0].offset = 1;
	level.tileSets[0].count = 2;
	level.tileSets[0].remapping[7] = 9;
	level.tileSets[1].flags = 3;
	level.tileSets[1].name = "single";
	level.tileSets[1].remapping[0] = 4;
	level.imageOverrides.resize(1);
	level.imageOverrides[0].tile = 33;
	level.imageOverrides[0].data[100] = 1;
	level.texts = {"a", "", "c"};
	level.animatedTilesOffset = 1000;
	level.animatedTiles.resize(1);
	level.animatedTiles[0].frameDuration = 80;
	level.animatedTiles[0].frames = {{0x11, 3}, {0x02, 1001}};
	LevelFileLayer background;
	background.width = 2;
	background.height = 1;
	background.speedModels = 0x12;
	background.values = {180.0f, -300.0f, 0.5f, 0.25f, 1.0f, 0.0f};
	background.depth = 100;
	background.mode = 2;
	background.color = {9, 0, 0, 255};
	background.cells = {{1, 2}, {0x20, 3}};
	level.layers = {background, LevelFileWriter::SpriteLayer(2, 2, {{0, 1}, {0, 2}, {0, 3}, {0, 4}})};
	LevelFileEvent withParams;
	withParams.type = std::uint16_t(EventType::AmmoCollectible);
	withParams.flags = 0x74;
	withParams.params[0] = 3;
	LevelFileEvent generator;
	generator.type = std::uint16_t(EventType::Bomb);
	generator.flags = 0x13;
	generator.generatorFlags = 1;
	generator.generatorDelay = 5;
	level.events = {LevelFileEvent{}, withParams, generator, LevelFileEvent{}};
	// 70000 does not fit in 16 bits, so a coordinate cut to that width would be noticed.
	level.offGridEvents = {{300, 70000, withParams}};

	MemoryStream output(0);
	{
		LevelWriter writer(output, level.levelFlags);
		LevelProperties properties;
		properties.DisplayName = "Written";
		properties.NextLevel = "ep/next";
		properties.TileSetName = "jungle1";
		properties.MusicPath = "boss1.qzb";
		properties.AmbientColor = level.ambientColor;
		properties.WeatherType = 3;
		properties.WeatherIntensity = 8;
		properties.WaterLevel = 640;
		properties.SpecialTileIndex = 12;
		writer.WriteLevelProperties(properties);

		PaletteRecord palette;
		palette.Name = "named";
		std::memcpy(palette.Colors, named.data(), sizeof(palette.Colors));
		writer.WritePalettes(level.palette.data(), {&palette, 1});

		writer.WriteUInt8(2);
		writer.WriteUInt8(1);
		writer.WriteString("extra");
		writer.WriteUInt16(1);
		writer.WriteUInt16(2);
		// The tile set with flags 1 carries its whole 256-byte remapping, while the one with flags
		// 3 carries a single byte, its entry 0.
		writer.Write(level.tileSets[0].remapping.data(), 256);
		writer.WriteUInt8(3);
		writer.WriteString("single");
		writer.WriteUInt16(0);
		writer.WriteUInt16(0);
		writer.WriteUInt8(4);

		writer.WriteVariableUint32(1);
		writer.WriteUInt16(33);
		writer.Write(level.imageOverrides[0].data.data(), 1024);
		writer.WriteVariableUint32(0);

		writer.WriteUInt8(3);
		// Each text is a 16-bit length and its bytes without a terminator, so the empty one in the
		// middle takes just two bytes.
		for (const std::string& text : level.texts) {
			writer.WriteUInt16(std::uint16_t(text.size()));
			writer.Write(text.data(), std::int64_t(text.size()));
		}

		writer.WriteUInt16(1000);
		writer.WriteUInt16(1);
		writer.WriteUInt8(2);
		writer.WriteUInt16(80);
		writer.WriteUInt16(0);
		writer.WriteUInt16(0);
		writer.WriteUInt8(0);
		writer.WriteUInt16(0);
		for (const auto& [flags, tile] : level.animatedTiles[0].frames) {
			writer.WriteUInt8(flags);
			writer.WriteUInt16(tile);
		}

		writer.WriteUInt8(2);
		writer.WriteUInt8(0);
		writer.WriteUInt16(0);
		writer.WriteInt32(2);
		writer.WriteInt32(1);
		writer.WriteUInt8(0x12);
		for (float value : background.values) {
			writer.WriteFloat(value);
		}
		writer.WriteUInt16(100);
		writer.WriteUInt8(2);
		writer.Write(background.color.data(), 4);
		// A cell takes three bytes, its first value and then the second with the low byte first:
		// {0x20, 3} becomes 20 03 00.
		const std::uint8_t backgroundCells[] = {1, 2, 0, 0x20, 3, 0};
		writer.Write(backgroundCells, sizeof(backgroundCells));
		writer.WriteUInt8(2);
		// The sprite layer goes straight from its size to its 2 × 2 cells; the speeds, depth, mode
		// and color written for the background have no place here.
		writer.WriteUInt16(0x08);
		writer.WriteInt32(2);
		writer.WriteInt32(2);
		const std::uint8_t spriteCells[] = {0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0};
		writer.Write(spriteCells, sizeof(spriteCells));

		// The grid events go out without a count, while the off-grid list after them starts with
		// one.
		for (const LevelFileEvent& event : level.events) {
			writeEvent(writer, event);
		}
		writer.WriteVariableUint32(1);
		writer.WriteVariableUint32(300);
		writer.WriteVariableUint32(70000);
		writeEvent(writer, withParams);
		ASSERT_TRUE(writer.Finish());
		// Finishing again must succeed and add nothing, as the body is compared afterwards.
		EXPECT_TRUE(writer.Finish());
	}

	const WrittenFile written = split(output);
	const std::string expected = LevelFileWriter::Write(level);
	// Equal data can be deflated to different bytes, so only the prefix and the inflated body are
	// compared, not the whole file.
	EXPECT_EQ(expected.substr(0, 13), written.prefix);
	EXPECT_EQ(LevelFileWriter::Body(level), written.body);
}

// A record is a two-byte type, a flags byte, two generator bytes if bit 0x02 is set, and 16
// parameter bytes unless bit 0x01 is set. The writer works out bit 0x01 itself: Spring with 0x70
// and zero parameters gives 0x71, while 0x01 with a first parameter of 9 gives 0x00 and the
// parameters.
TEST(LevelWriterTest, EventRecordsStoreParametersOnlyWhenThereAreAny)
{
	struct Case
	{
		const char* name;
		EventType type;
		std::uint8_t flags;
		std::uint8_t firstParam;
		std::string expected;
	};
	// The length is passed because the second byte is zero, where a plain C string would end.
	const std::string spring("\x2F\x00", 2);
	const Case cases[] = {
		{"no parameters", EventType::Spring, 0x70, 0, spring + "\x71"},
		{"empty type with parameters", EventType::Empty, 0x10, 9, std::string("\x00\x00\x11", 3)},
		{"stale no-parameters bit", EventType::Spring, 0x01, 9, spring + '\x00' + '\x09' + std::string(15, '\0')},
		{"generator", EventType::Spring, 0x02, 0, spring + "\x03\x07\x08"},
	};
	for (const Case& c : cases) {
		MemoryStream output(0);
		{
			LevelWriter writer(output, 0);
			std::uint8_t params[16] = {c.firstParam};
			// Generator values 7 and 8 are passed in every case but may appear only in the one
			// whose flags have 0x02.
			writer.WriteEvent(c.type, c.flags, 7, 8, params);
		}
		EXPECT_EQ(c.expected, split(output).body) << c.name;
	}
}

// The length is one byte, so 300 characters are cut to 255 behind an 0xFF, and the empty string is
// a lone zero byte.
TEST(LevelWriterTest, ShortStringsKeepTheirFirst255Bytes)
{
	MemoryStream output(0);
	{
		LevelWriter writer(output, 0);
		writer.WriteString(Testing::view(std::string(300, 'x')));
		writer.WriteString("");
	}
	EXPECT_EQ('\xFF' + std::string(255, 'x') + '\0', split(output).body);
}

// With the flag set and a null level palette, WritePalettes logs an assert and writes nothing, not
// even the named palette it was given. The 0xAB written next must therefore be the whole body.
TEST(LevelWriterTest, PaletteFlagWithoutPaletteWritesNoPaletteData)
{
	MemoryStream output(0);
	LogCapture log;
	{
		LevelWriter writer(output, LevelFlags::HasPalette);
		PaletteRecord palette{};
		writer.WritePalettes(nullptr, {&palette, 1});
		writer.WriteUInt8(0xAB);
	}
	EXPECT_TRUE(log.contains(TraceLevel::Assert, "The level palette is required by the level flags"));
	EXPECT_EQ("\xAB", split(output).body);
}

TEST(LevelWriterTest, FinishReportsAnOutputThatIsFull)
{
	// After the 17 bytes of prefix and length only three are left, too few for the string even
	// when deflated.
	char storage[20];
	MemoryStream output(static_cast<void*>(storage), sizeof(storage));
	LevelWriter writer(output, 0);
	writer.WriteString(Testing::view(std::string(200, 'y')));
	EXPECT_FALSE(writer.Finish());
}
