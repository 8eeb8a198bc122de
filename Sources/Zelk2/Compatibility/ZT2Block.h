#pragma once

#include "Shared/Containers/StringView.h"
#include "Shared/IO/Stream.h"

#include <cstdint>
#include <cstring>
#include <memory>

namespace Zelk2::Compatibility
{
	/**
		One block of a legacy file, stored as is or packed with zlib, unpacked into memory at
		construction; afterwards it serves bounded little-endian reads from that memory. Every legacy
		reader goes through it and never touches packed bytes itself.

		It never fails loudly: a bad size or broken data gives an empty (or zero-padded) block and a
		log line, and a read past the end returns zero, consumes nothing and marks the block
		exhausted. Callers judge the file by the values they get. Movable, not copyable; it does not
		own the stream it was read from. Used by one thread at a time.
	*/
	class ZT2Block
	{
	public:
		/** The position that marks an exhausted block. */
		static constexpr std::int32_t ExhaustedPosition = INT32_MAX;
		/** No packed block unpacks to more than this (64 MiB). */
		static constexpr std::int32_t MaxUnpackedLength = 0x4000000;
		/** Deflate expands at most about this much per packed byte; a larger claim is forged. */
		static constexpr std::int64_t MaxExpansion = 1032;

		/**
			Reads the block that starts at the stream's current position and leaves the stream after
			its packed bytes (a block refused for a negative length leaves it where it was). An
			`unpackedLength` of 0 means a stored block of `packedLength` bytes. Packed lengths beyond the
			end of the stream are cut to what it holds.
		*/
		ZT2Block(std::unique_ptr<Haxel::IO::Stream>& stream, std::int32_t packedLength, std::int32_t unpackedLength);

		ZT2Block(ZT2Block&& other) noexcept;
		ZT2Block& operator=(ZT2Block&& other) noexcept;
		ZT2Block(const ZT2Block&) = delete;
		ZT2Block& operator=(const ZT2Block&) = delete;

		bool ReadBool() noexcept
		{
			return ReadUInt8() != 0;
		}
		std::uint8_t ReadUInt8() noexcept
		{
			if (_position < _length) {
				return _buffer[_position++];
			}
			_position = ExhaustedPosition;
			return 0;
		}
		std::int16_t ReadInt16() noexcept
		{
			return std::int16_t(ReadValue<std::uint16_t>());
		}
		std::uint16_t ReadUInt16() noexcept
		{
			return ReadValue<std::uint16_t>();
		}
		std::int32_t ReadInt32() noexcept
		{
			return std::int32_t(ReadValue<std::uint32_t>());
		}
		std::uint32_t ReadUInt32() noexcept
		{
			return ReadValue<std::uint32_t>();
		}
		float ReadFloat() noexcept
		{
			return ReadValue<float>();
		}
		/** A signed 16.16 fixed-point value. */
		float ReadFixed16() noexcept
		{
			return float(double(ReadInt32()) / 65536.0);
		}

		/**
			Copies `size` bytes to `destination`; what the block does not hold is zero and leaves the
			block exhausted. A size of 0 or less does nothing.
		*/
		void ReadBytes(void* destination, std::int32_t size) noexcept;

		/**
			A view of the next `size` bytes, which are consumed whatever the view's length: with
			`stopAtNul` up to the first zero byte, otherwise without trailing zero and space bytes.
			A request beyond the end takes what is left and exhausts the block. The view points into the
			block, carries no flags, and is valid while the block lives.
		*/
		Haxel::Containers::StringView ReadString(std::int32_t size, bool stopAtNul) noexcept;

		/** Advances by `count` bytes; a negative count or one beyond the end exhausts the block. */
		void Skip(std::int32_t count) noexcept
		{
			if (count < 0 || _length - _position < count) {
				_position = ExhaustedPosition;
			} else {
				_position += count;
			}
		}

		/** Moves to `offset` (0 to the length, which also ends the exhausted state); anything else exhausts the block. */
		void Seek(std::int32_t offset) noexcept
		{
			_position = (offset < 0 || offset > _length ? ExhaustedPosition : offset);
		}

		std::int32_t GetPosition() const noexcept
		{
			return _position;
		}
		std::int32_t GetLength() const noexcept
		{
			return _length;
		}
		bool IsExhausted() const noexcept
		{
			return _position == ExhaustedPosition;
		}
		/** The bytes between the position and the end; 0 once exhausted. */
		std::int32_t GetRemaining() const noexcept
		{
			return (IsExhausted() ? 0 : _length - _position);
		}

	private:
		template<class T>
		T ReadValue() noexcept
		{
			T value;
			if (_length - _position >= std::int32_t(sizeof(T))) {
				std::memcpy(&value, _buffer.get() + _position, sizeof(T));
				_position += std::int32_t(sizeof(T));
			} else {
				value = T(0);
				_position = ExhaustedPosition;
			}
			return value;
		}

		/** Unpacks a zlib block whose packed length and unpacked length were accepted. */
		void Inflate(Haxel::IO::Stream& stream, std::int32_t packedLength, std::int32_t unpackedLength);

		std::unique_ptr<std::uint8_t[]> _buffer;
		std::int32_t _length;
		std::int32_t _position;
	};

	/**
		Opens the legacy file at `path` for reading through an 8192-byte buffer, as every legacy reader
		does; null after logging "Cannot open file \"{}\" for reading" (Error level). Only a regular
		file opens: a FIFO or a device named like a legacy file is refused at once instead of blocking
		the conversion.
	*/
	std::unique_ptr<Haxel::IO::Stream> OpenLegacyFile(Haxel::Containers::StringView path);

	/**
		Names a legacy file once when its reading is refused: the refusals of the legacy formats
		("Invalid magic string" and the like) do not say which file they are about, and a user must
		find the bad file from the log. Unless Dismiss() was called first, the destructor logs
		"\"<path>\" was not converted" at the Warning level. The path is borrowed.
	*/
	class LegacyFileRefusal
	{
	public:
		explicit LegacyFileRefusal(Haxel::Containers::StringView path) noexcept : _path(path), _dismissed(false) {}
		~LegacyFileRefusal();

		LegacyFileRefusal(const LegacyFileRefusal&) = delete;
		LegacyFileRefusal& operator=(const LegacyFileRefusal&) = delete;

		/** The reading went past the refusals that name no file. */
		void Dismiss() noexcept { _dismissed = true; }

	private:
		Haxel::Containers::StringView _path;
		bool _dismissed;
	};
}
