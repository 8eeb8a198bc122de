/*
 * Packs a level's sections into memory as they are written and puts the result in the output in
 * one go at the end, because the body's length stands before its bytes. The constructor sends the
 * prefix straight to the output; the section calls then funnel through Write() into the deflater,
 * which fills the memory stream until Finish() closes it. A failed write only sets a shared flag,
 * so single calls report nothing and the result of Finish() tells whether the file can be kept.
 */
#include "Zelk2/Formats/LevelWriter.h"

#include "Shared/Base/Log.h"
#include "Zelk2/ContentFileHeader.h"

#include <algorithm>
#include <limits>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;
using Haxel::IO::Stream;

namespace Zelk2::Formats
{
	namespace
	{
		/** What the body of a usual level packs into, so that it rarely grows. */
		constexpr std::int64_t InitialBodyCapacity = 1024 * 1024;
		constexpr std::int32_t CompressionLevel = 9;
		constexpr std::size_t MaxShortString = 255;
		constexpr std::size_t MaxPaletteRecords = 255;
	}

	// The deflater is handed _body, so _body has to stay declared before _deflater: it is then
	// constructed first and destroyed last.
	LevelWriter::LevelWriter(Stream& output, std::uint16_t levelFlags)
		: _output(&output), _levelFlags(levelFlags), _body(InitialBodyCapacity), _deflater(_body, CompressionLevel, true), _failed(false),
		  _finished(false), _finishResult(false)
	{
		if (!ContentFileHeader::Write(output, ContentType::Level, LevelFileVersion) || output.WriteValue(levelFlags) != 2) {
			_failed = true;
		}
	}

	LevelWriter::~LevelWriter()
	{
		// The result is lost here, so a caller who needs to know about a failure has to call
		// Finish() itself.
		static_cast<void>(Finish());
	}

	bool LevelWriter::Finish()
	{
		if (_finished) {
			return _finishResult;
		}
		// Set before the work, so that a second call, the destructor's included, cannot append the
		// body twice.
		_finished = true;
		// Ending the deflate stream can still add bytes to _body, so its size is taken only
		// afterwards.
		_deflater.Dispose();
		if (!_deflater.IsValid()) {
			_failed = true;
		}
		// The length and what was packed go out even after a failure, so that the file has its shape;
		// the result tells the caller not to keep it.
		const std::int64_t size = std::max<std::int64_t>(_body.GetSize(), 0);
		if (size > std::numeric_limits<std::int32_t>::max()) {
			LOGE("Level body of {} bytes is too large", size);
			_failed = true;
		}
		// The length field is a signed 32-bit number. A larger body is cut to 2147483647 bytes, so
		// that the stored length and the bytes after it still agree.
		const std::int32_t length = std::int32_t(std::min<std::int64_t>(size, std::numeric_limits<std::int32_t>::max()));
		if (_output->WriteValue(length) != 4 || (length > 0 && _output->Write(_body.GetBuffer(), length) != length)) {
			_failed = true;
		}
		_finishResult = !_failed;
		return _finishResult;
	}

	void LevelWriter::Write(const void* data, std::int64_t size)
	{
		if (size > 0 && _deflater.Write(data, size) != size) {
			_failed = true;
		}
	}

	void LevelWriter::WriteVariableUint32(std::uint32_t value)
	{
		// Seven bits go into each byte, so 32 bits need at most five; 300 takes two, 0xAC and
		// 0x02.
		std::uint8_t bytes[5];
		std::int32_t count = 0;
		Haxel::IO::Implementation::writeVariable(value, [&](std::uint8_t byte) { bytes[count++] = byte; });
		Write(bytes, count);
	}

	void LevelWriter::WriteString(StringView text)
	{
		// The count has to fit its single byte: a text of 300 bytes is stored as 255 and its first
		// 255 bytes.
		const std::size_t size = std::min(text.size(), MaxShortString);
		WriteUInt8(std::uint8_t(size));
		Write(text.data(), std::int64_t(size));
	}

	void LevelWriter::WriteLevelProperties(const LevelProperties& properties)
	{
		// The fields carry no tags, so their order and widths are the format itself and must match
		// what the reader expects.
		WriteString(properties.DisplayName);
		WriteString(properties.SecondaryText);
		WriteString(properties.NextLevel);
		WriteString(properties.SecretLevel);
		WriteString(properties.BonusLevel);
		WriteString(properties.TileSetName);
		WriteString(properties.MusicPath);
		WriteUInt32(properties.AmbientColor);
		WriteUInt8(properties.WeatherType);
		WriteUInt8(properties.WeatherIntensity);
		WriteUInt16(properties.WaterLevel);
		WriteUInt16(properties.SpecialTileIndex);
	}

	void LevelWriter::WritePalettes(const std::uint32_t* levelPalette, ArrayView<const PaletteRecord> palettes)
	{
		if ((_levelFlags & LevelFlags::HasPalette) != 0) {
			HX_ASSERT(levelPalette != nullptr, , "The level palette is required by the level flags");
			Write(levelPalette, 256 * sizeof(std::uint32_t));
		}
		// The count is one byte; of 300 palettes the first 255 are written and the rest dropped
		// without a message.
		const std::size_t count = std::min(palettes.size(), MaxPaletteRecords);
		WriteUInt8(std::uint8_t(count));
		for (std::size_t i = 0; i < count; i++) {
			WriteString(palettes[i].Name);
			Write(palettes[i].Colors, sizeof(palettes[i].Colors));
		}
	}

	void LevelWriter::WriteEvent(EventType type, std::uint8_t flags, std::uint8_t generatorFlags, std::uint8_t generatorDelay, const std::uint8_t* params)
	{
		// For an Empty event `params` is not touched; any other type needs EventParameterSize
		// readable bytes.
		const bool empty = (type == EventType::Empty || std::all_of(params, params + EventParameterSize, [](std::uint8_t b) { return b == 0; }));
		// The caller's NoParameters bit is overruled, since it must agree with whether parameters
		// follow. Flags 3 with a nonzero parameter become 2, and the record is 2 + 1 + 2 + 16 = 21
		// bytes.
		flags = std::uint8_t(empty ? (flags | EventFlags::NoParameters) : (flags & ~EventFlags::NoParameters));
		WriteUInt16(std::uint16_t(type));
		WriteUInt8(flags);
		if ((flags & EventFlags::Generator) != 0) {
			WriteUInt8(generatorFlags);
			WriteUInt8(generatorDelay);
		}
		if (!empty) {
			Write(params, EventParameterSize);
		}
	}
}
