#pragma once

#include "Shared/Containers/ArrayView.h"
#include "Shared/Containers/StringView.h"
#include "Shared/IO/MemoryStream.h"
#include "Zelk2/Multiplayer/PacketEncoding.h"

#include <cstdint>
#include <type_traits>

namespace Zelk2::Multiplayer
{
	/**
		Builds the payload of a level packet (without its type byte) in the encodings PacketReader reads
		back. It owns a growable buffer; the payload stays valid until the writer is written to again or
		destroyed.
	*/
	class PacketWriter
	{
	public:
		/** `capacity`: the bytes about to be written, reserved up front. */
		explicit PacketWriter(std::int64_t capacity = 32) : _stream(capacity) {}

		Haxel::Containers::ArrayView<const std::uint8_t> GetPayload() const noexcept
		{
			return Haxel::Containers::ArrayView<const std::uint8_t>(_stream.GetBuffer(), std::size_t(_stream.GetSize()));
		}
		Haxel::IO::MemoryStream& GetStream() noexcept
		{
			return _stream;
		}

		/** A fixed-width little-endian value. */
		template<class T>
		void WriteValue(const T& value)
		{
			static_assert(std::is_trivially_copyable_v<T>);
			_stream.WriteValue<T>(value);
		}
		void WriteVariableUint32(std::uint32_t value)
		{
			_stream.WriteVariableUint32(value);
		}
		void WriteVariableUint64(std::uint64_t value)
		{
			_stream.WriteVariableUint64(value);
		}
		/** Zig-zag, then 7 bits per byte. */
		void WriteVariableInt32(std::int32_t value)
		{
			_stream.WriteVariableInt32(value);
		}
		void WriteVariableInt64(std::int64_t value)
		{
			_stream.WriteVariableInt64(value);
		}
		void WriteHalf(float value)
		{
			_stream.WriteValue<std::uint16_t>(ToHalf(value));
		}
		/** `T`: std::int32_t for positions, std::int16_t for speeds and forces. */
		template<class T>
		void WriteFixed512(float value)
		{
			static_assert(std::is_same_v<T, std::int32_t> || std::is_same_v<T, std::int16_t>);
			_stream.WriteValue<T>(ToFixed512<T>(value));
		}
		void WriteCenti(float value)
		{
			_stream.WriteVariableInt32(ToCenti(value));
		}
		void WriteBytes(Haxel::Containers::ArrayView<const std::uint8_t> bytes)
		{
			writeRaw(bytes.data(), bytes.size());
		}
		/** A var-uint32 byte count and the bytes. */
		void WriteBlob(Haxel::Containers::ArrayView<const std::uint8_t> bytes)
		{
			_stream.WriteVariableUint32(std::uint32_t(bytes.size()));
			WriteBytes(bytes);
		}
		/** A var-uint32 byte count and the UTF-8 bytes, no terminator. */
		void WriteText(Haxel::Containers::StringView text)
		{
			_stream.WriteVariableUint32(std::uint32_t(text.size()));
			writeRaw(text.data(), text.size());
		}
		/** A uint8 byte count and the bytes; a text longer than 255 bytes is cut there. */
		void WriteShortText(Haxel::Containers::StringView text)
		{
			const std::size_t length = (text.size() < 255 ? text.size() : 255);
			_stream.WriteValue<std::uint8_t>(std::uint8_t(length));
			writeRaw(text.data(), length);
		}

	private:
		/** An empty view may have no data pointer, which the stream refuses even for no bytes. */
		void writeRaw(const void* data, std::size_t size)
		{
			if (size != 0) {
				_stream.Write(data, std::int64_t(size));
			}
		}

		Haxel::IO::MemoryStream _stream;
	};
}
