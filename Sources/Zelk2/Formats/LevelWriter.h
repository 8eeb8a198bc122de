#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/Compression/DeflateStream.h"
#include "Shared/IO/MemoryStream.h"
#include "Shared/IO/Stream.h"
#include "Zelk2/Formats/LevelFile.h"

#include <cstdint>

namespace Zelk2::Formats
{
	/**
		Writes a level file: the raw prefix at construction, then the body section by section
		through a raw deflater (level 9) into memory, and at Finish() (or destruction) the body's
		length and bytes after the prefix. Sections go in the order of LevelFile.h; plain values go
		through the Write*() calls.

		The output stream is the caller's and must outlive the writer. Used by one thread at a time.
	*/
	class LevelWriter
	{
	public:
		/** Writes the header and `levelFlags` to `output` at once. */
		LevelWriter(Haxel::IO::Stream& output, std::uint16_t levelFlags);
		/** Finishes when Finish() was not called. */
		~LevelWriter();

		LevelWriter(const LevelWriter&) = delete;
		LevelWriter& operator=(const LevelWriter&) = delete;

		/**
			Ends the body and writes its length and bytes to the output; later calls do nothing and
			return the first result. False when anything could not be compressed or written: the file
			is then incomplete.
		*/
		[[nodiscard]] bool Finish();

		void WriteLevelProperties(const LevelProperties& properties);
		/**
			The palette block: `levelPalette` (256 colours) when the level flags say so, then the named
			palettes (at most 255). With the flag but without a palette nothing is written, after an
			assertion message.
		*/
		void WritePalettes(const std::uint32_t* levelPalette, Haxel::Containers::ArrayView<const PaletteRecord> palettes);
		/** A short string: its first 255 bytes at most, after their count. */
		void WriteString(Haxel::Containers::StringView text);
		/**
			One event record. The record stores no parameters (flag bit 0) when the type is Empty or all
			sixteen bytes are zero; the generator bytes follow only with flag bit 1.
		*/
		void WriteEvent(EventType type, std::uint8_t flags, std::uint8_t generatorFlags, std::uint8_t generatorDelay, const std::uint8_t* params);

		void WriteUInt8(std::uint8_t value)
		{
			Write(&value, 1);
		}
		void WriteUInt16(std::uint16_t value)
		{
			Write(&value, 2);
		}
		void WriteUInt32(std::uint32_t value)
		{
			Write(&value, 4);
		}
		void WriteInt32(std::int32_t value)
		{
			Write(&value, 4);
		}
		void WriteFloat(float value)
		{
			Write(&value, 4);
		}
		void WriteVariableUint32(std::uint32_t value);
		void Write(const void* data, std::int64_t size);

	private:
		Haxel::IO::Stream* _output;
		std::uint16_t _levelFlags;
		Haxel::IO::MemoryStream _body;
		Haxel::IO::Compression::DeflateWriter _deflater;
		bool _failed;
		bool _finished;
		bool _finishResult;
	};
}
