// Reads arbitrary bytes as the fields of a level packet: the first byte picks the field's encoding
// (MultiplayerTesting::PacketField), which is read from the rest over and over until a read fails.
// Any crash, sanitizer report, hang or runaway allocation is a fault of the reader; so is a read that
// fails but moves, moves past the end, hands out a view outside the input, a half that is not finite,
// or a number that does not read back the same once written again.

#include "Zelk2/Multiplayer/Fixtures/PacketFieldSeeds.h"

#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include "Support/FuzzSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

using Haxel::Containers::ArrayView;
using MultiplayerTesting::PacketField;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::PacketWriter;

namespace
{
	ArrayView<const std::uint8_t> input;

	bool inside(const void* data, std::size_t size)
	{
		const auto* first = static_cast<const std::uint8_t*>(data);
		return size == 0 || (first >= input.data() && first + size <= input.data() + input.size());
	}

	/** The value written by the sender's writer and read back by a fresh reader. */
	template<class T, class Write, class Read>
	void requireRoundTrip(T value, Write&& write, Read&& read)
	{
		PacketWriter writer;
		write(writer, value);
		PacketReader again(writer.GetPayload());
		T back{};
		Fuzzing::Require(read(again, back) && back == value && again.GetRemaining() == 0);
	}

	/** One field; false when it could not be read. */
	bool readOne(PacketReader& reader, PacketField field)
	{
		switch (field) {
			case PacketField::VariableUint32: {
				std::uint32_t value;
				if (!reader.ReadVariable(value)) {
					return false;
				}
				requireRoundTrip(value, [](PacketWriter& w, std::uint32_t v) { w.WriteVariableUint32(v); },
					[](PacketReader& r, std::uint32_t& v) { return r.ReadVariable(v); });
				return true;
			}
			case PacketField::VariableUint64: {
				std::uint64_t value;
				if (!reader.ReadVariable(value)) {
					return false;
				}
				requireRoundTrip(value, [](PacketWriter& w, std::uint64_t v) { w.WriteVariableUint64(v); },
					[](PacketReader& r, std::uint64_t& v) { return r.ReadVariable(v); });
				return true;
			}
			case PacketField::VariableInt32: {
				std::int32_t value;
				if (!reader.ReadVariableSigned(value)) {
					return false;
				}
				requireRoundTrip(value, [](PacketWriter& w, std::int32_t v) { w.WriteVariableInt32(v); },
					[](PacketReader& r, std::int32_t& v) { return r.ReadVariableSigned(v); });
				return true;
			}
			case PacketField::VariableInt64: {
				std::int64_t value;
				if (!reader.ReadVariableSigned(value)) {
					return false;
				}
				requireRoundTrip(value, [](PacketWriter& w, std::int64_t v) { w.WriteVariableInt64(v); },
					[](PacketReader& r, std::int64_t& v) { return r.ReadVariableSigned(v); });
				return true;
			}
			case PacketField::Half: {
				float value;
				if (!reader.ReadHalf(value)) {
					return false;
				}
				Fuzzing::Require(std::isfinite(value) && std::fabs(value) <= 131008.0f);
				return true;
			}
			case PacketField::Fixed512Position:
			case PacketField::Fixed512Speed: {
				float value;
				const bool read = (field == PacketField::Fixed512Position ? reader.ReadFixed512<std::int32_t>(value) : reader.ReadFixed512<std::int16_t>(value));
				if (!read) {
					return false;
				}
				// A speed's 16 bits fit a float exactly, so the sender writes it back unchanged; a position's 32 need not.
				if (field == PacketField::Fixed512Speed) {
					requireRoundTrip(value, [](PacketWriter& w, float v) { w.WriteFixed512<std::int16_t>(v); },
						[](PacketReader& r, float& v) { return r.ReadFixed512<std::int16_t>(v); });
				}
				Fuzzing::Require(std::isfinite(value));
				return true;
			}
			case PacketField::Centi: {
				float value;
				if (!reader.ReadCenti(value)) {
					return false;
				}
				Fuzzing::Require(std::isfinite(value));
				return true;
			}
			case PacketField::Text:
			case PacketField::ShortText: {
				Haxel::Containers::StringView text;
				const bool read = (field == PacketField::Text ? reader.ReadText<std::uint32_t>(text) : reader.ReadText<std::uint8_t>(text));
				if (!read) {
					return false;
				}
				Fuzzing::Require(inside(text.data(), text.size()));
				return true;
			}
			case PacketField::Blob: {
				ArrayView<const std::uint8_t> bytes;
				if (!reader.ReadBlob(bytes)) {
					return false;
				}
				Fuzzing::Require(inside(bytes.data(), bytes.size()));
				return true;
			}
		}
		return false;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	if (size < 1) {
		return 0;
	}
	const PacketField field = PacketField(data[0] % MultiplayerTesting::PacketFieldCount);
	input = ArrayView<const std::uint8_t>(data + 1, size - 1);
	PacketReader reader(input);
	while (true) {
		const std::size_t before = reader.GetPosition();
		const bool read = readOne(reader, field);
		const std::size_t after = reader.GetPosition();
		Fuzzing::Require(after <= input.size());
		if (!read) {
			Fuzzing::Require(after == before);
			break;
		}
		// Every field takes a byte at least (an empty text its length), so the loop ends.
		Fuzzing::Require(after > before);
	}
	return 0;
}
