// The encodings of the level packets on the wire: every field kind written to its exact bytes and
// read back, the receiver's halves that never become infinite, and the lengths a reader refuses
// before it trusts them. Each vector is kept as a seed of PacketFieldFuzzer.

#include "Fixtures/PacketFieldSeeds.h"

#include <Zelk2/Multiplayer/PacketReader.h>
#include <Zelk2/Multiplayer/PacketTypes.h>
#include <Zelk2/Multiplayer/PacketWriter.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using Haxel::Containers::ArrayView;
using Haxel::Containers::StringView;
using MultiplayerTesting::PacketField;
using Zelk2::Multiplayer::ClientPacketType;
using Zelk2::Multiplayer::NetworkChannel;
using Zelk2::Multiplayer::PacketReader;
using Zelk2::Multiplayer::PacketWriter;
using Zelk2::Multiplayer::ServerPacketType;

namespace
{
	std::vector<std::uint8_t> bytesOf(const PacketWriter& writer)
	{
		const ArrayView<const std::uint8_t> payload = writer.GetPayload();
		return std::vector<std::uint8_t>(payload.begin(), payload.end());
	}

	// The view does not own the bytes, so the vector has to outlive it and a reader built on it;
	// do not pass a temporary that dies before the reading ends.
	ArrayView<const std::uint8_t> viewOf(const std::vector<std::uint8_t>& bytes)
	{
		return ArrayView<const std::uint8_t>(bytes.data(), bytes.size());
	}

	/** One field: how the sender writes it, the bytes that must result, and what the receiver reads back. */
	struct GoldenVector
	{
		const char* Name;
		// Only labels the seed that the test keeps from Bytes; it does not choose the read call.
		// ReadsBack does that, so the two have to name the same kind of field.
		PacketField Field;
		// Null for byte patterns that are only read, such as a half with exponent 31; the test
		// then skips the comparison of written bytes.
		std::function<void(PacketWriter&)> Write;
		std::vector<std::uint8_t> Bytes;
		/** Reads the field and compares; empty when the vector only reads. */
		std::function<bool(PacketReader&)> ReadsBack;
	};

	// T picks the width to decode and is checked against the same type. A failed read and a wrong
	// value both come back as false, so the test reports them alike.
	template<class T>
	std::function<bool(PacketReader&)> readsVariable(T expected)
	{
		return [expected](PacketReader& reader) {
			T value = 0;
			return reader.ReadVariable(value) && value == expected;
		};
	}
	template<class T>
	std::function<bool(PacketReader&)> readsSigned(T expected)
	{
		return [expected](PacketReader& reader) {
			T value = 0;
			return reader.ReadVariableSigned(value) && value == expected;
		};
	}
	// Expected values are compared exactly, since each half is a float without rounding. Exponent
	// 31 goes on as an ordinary exponent: 0x7C00 is 2^16 = 65536, and 0x7FFF is 65536 * (1 +
	// 1023/1024) = 131008.
	std::function<bool(PacketReader&)> readsHalf(float expected)
	{
		return [expected](PacketReader& reader) {
			float value = 0.0f;
			return reader.ReadHalf(value) && value == expected;
		};
	}
	// T is the integer on the wire, the value times 512: -1.5 gives -768, in four little-endian
	// bytes 00 FD FF FF. As an int16, -100 would be -51200, so it is held at -32768, which reads
	// back as -64.
	template<class T>
	std::function<bool(PacketReader&)> readsFixed512(float expected)
	{
		return [expected](PacketReader& reader) {
			// Starts at 1 because two vectors expect 0: a read that reports success without
			// storing anything would otherwise pass them.
			float value = 1.0f;
			return reader.ReadFixed512<T>(value) && value == expected;
		};
	}
	// The wire holds whole hundredths as a signed variable integer: 1.239 is cut to 123, which
	// zigzag turns into 246, bytes F6 01. Reading gives 1.23, not the value that was sent.
	std::function<bool(PacketReader&)> readsCenti(float expected)
	{
		return [expected](PacketReader& reader) {
			float value = 0.0f;
			return reader.ReadCenti(value) && value == expected;
		};
	}
	// TLength is the type of the length prefix. With std::uint32_t the length is a variable
	// integer; with std::uint8_t it is one plain byte, so 255 stands alone as FF and does not
	// announce a further byte.
	template<class TLength>
	std::function<bool(PacketReader&)> readsText(std::string expected)
	{
		return [expected](PacketReader& reader) {
			StringView text;
			// Copied by length, because the text on the wire has no terminating zero to stop at.
			return reader.ReadText<TLength>(text) && std::string(text.data(), text.size()) == expected;
		};
	}

	// Variable integers carry seven bits a byte, lowest first, and the high bit says that more
	// follow: 128 becomes 80 01. Signed ones are zigzagged first, so -1 becomes 1 and the lowest
	// int32 becomes 0xFFFFFFFF, which takes five bytes. Vectors with nullptr in place of a writer
	// hold patterns that are only read.
	std::vector<GoldenVector> goldenVectors()
	{
		// The lambdas below capture this by value, since they run long after this function has
		// returned.
		const std::vector<std::uint8_t> blob = {0xDE, 0xAD, 0xBE};
		return {
			{"VarUint32_127", PacketField::VariableUint32, [](PacketWriter& w) { w.WriteVariableUint32(127); }, {0x7F}, readsVariable<std::uint32_t>(127)},
			{"VarUint32_128", PacketField::VariableUint32, [](PacketWriter& w) { w.WriteVariableUint32(128); }, {0x80, 0x01},
				readsVariable<std::uint32_t>(128)},
			{"VarUint32_Largest", PacketField::VariableUint32, [](PacketWriter& w) { w.WriteVariableUint32(0xFFFFFFFFu); },
				{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, readsVariable<std::uint32_t>(0xFFFFFFFFu)},
			{"VarUint64_Largest", PacketField::VariableUint64, [](PacketWriter& w) { w.WriteVariableUint64(0xFFFFFFFFFFFFFFFFull); },
				{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, readsVariable<std::uint64_t>(0xFFFFFFFFFFFFFFFFull)},
			{"VarInt32_MinusOne", PacketField::VariableInt32, [](PacketWriter& w) { w.WriteVariableInt32(-1); }, {0x01}, readsSigned<std::int32_t>(-1)},
			{"VarInt32_Lowest", PacketField::VariableInt32, [](PacketWriter& w) { w.WriteVariableInt32(std::numeric_limits<std::int32_t>::min()); },
				{0xFF, 0xFF, 0xFF, 0xFF, 0x0F}, readsSigned<std::int32_t>(std::numeric_limits<std::int32_t>::min())},
			{"VarInt64_Lowest", PacketField::VariableInt64, [](PacketWriter& w) { w.WriteVariableInt64(std::numeric_limits<std::int64_t>::min()); },
				{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}, readsSigned<std::int64_t>(std::numeric_limits<std::int64_t>::min())},
			{"Half_One", PacketField::Half, [](PacketWriter& w) { w.WriteHalf(1.0f); }, {0x00, 0x3C}, readsHalf(1.0f)},
			{"Half_SmallestSubnormal", PacketField::Half, nullptr, {0x01, 0x00}, readsHalf(0x1p-24f)},
			{"Half_Exponent31IsNoInfinity", PacketField::Half, nullptr, {0x00, 0x7C}, readsHalf(65536.0f)},
			{"Half_Exponent31IsNoNaN", PacketField::Half, nullptr, {0xFF, 0x7F}, readsHalf(131008.0f)},
			{"Half_NegativeSubnormal", PacketField::Half, nullptr, {0x00, 0x82}, readsHalf(-0x1p-15f)},
			// A value too large for a half is sent as the sender packs it and read back as the receiver's largest finite exponent.
			{"Half_TooLargeReadsFinite", PacketField::Half, [](PacketWriter& w) { w.WriteHalf(1.0e6f); }, {0x00, 0x7C}, readsHalf(65536.0f)},
			{"Fixed512_Position", PacketField::Fixed512Position, [](PacketWriter& w) { w.WriteFixed512<std::int32_t>(-1.5f); }, {0x00, 0xFD, 0xFF, 0xFF},
				readsFixed512<std::int32_t>(-1.5f)},
			{"Fixed512_TruncatedTowardZero", PacketField::Fixed512Position, [](PacketWriter& w) { w.WriteFixed512<std::int32_t>(-0.001f); },
				{0x00, 0x00, 0x00, 0x00}, readsFixed512<std::int32_t>(0.0f)},
			{"Fixed512_Speed", PacketField::Fixed512Speed, [](PacketWriter& w) { w.WriteFixed512<std::int16_t>(2.25f); }, {0x80, 0x04},
				readsFixed512<std::int16_t>(2.25f)},
			// A speed beyond an int16 stays at its end instead of wrapping round to the other direction.
			{"Fixed512_SpeedBeyondRange", PacketField::Fixed512Speed, [](PacketWriter& w) { w.WriteFixed512<std::int16_t>(-100.0f); }, {0x00, 0x80},
				readsFixed512<std::int16_t>(-64.0f)},
			{"Fixed512_NotANumberIsZero", PacketField::Fixed512Position,
				[](PacketWriter& w) { w.WriteFixed512<std::int32_t>(std::numeric_limits<float>::quiet_NaN()); }, {0x00, 0x00, 0x00, 0x00},
				readsFixed512<std::int32_t>(0.0f)},
			{"Centi_Truncated", PacketField::Centi, [](PacketWriter& w) { w.WriteCenti(1.239f); }, {0xF6, 0x01}, readsCenti(1.23f)},
			{"Centi_Negative", PacketField::Centi, [](PacketWriter& w) { w.WriteCenti(-0.5f); }, {0x63}, readsCenti(-0.5f)},
			{"Text", PacketField::Text, [](PacketWriter& w) { w.WriteText("h\xC3\xA9"); }, {0x03, 'h', 0xC3, 0xA9}, readsText<std::uint32_t>("h\xC3\xA9")},
			{"Text_Empty", PacketField::Text, [](PacketWriter& w) { w.WriteText(""); }, {0x00}, readsText<std::uint32_t>("")},
			{"ShortText", PacketField::ShortText, [](PacketWriter& w) { w.WriteShortText("ab"); }, {0x02, 'a', 'b'}, readsText<std::uint8_t>("ab")},
			{"ShortText_CutAt255", PacketField::ShortText, [](PacketWriter& w) { w.WriteShortText(std::string(300, 'x').c_str()); },
				[] {
					// The expected bytes of a 300 character text: one length byte of 255 and then
					// 255 characters, 256 bytes in all. Length and content have to be cut
					// together, or the reader would start the next field inside the text.
					std::vector<std::uint8_t> bytes(1, 255);
					bytes.insert(bytes.end(), 255, 'x');
					return bytes;
				}(),
				readsText<std::uint8_t>(std::string(255, 'x'))},
			{"Blob", PacketField::Blob, [blob](PacketWriter& w) { w.WriteBlob(viewOf(blob)); }, {0x03, 0xDE, 0xAD, 0xBE},
				[blob](PacketReader& reader) {
					ArrayView<const std::uint8_t> bytes;
					return reader.ReadBlob(bytes) && std::vector<std::uint8_t>(bytes.begin(), bytes.end()) == blob;
				}},
		};
	}
}

class PacketGoldenVectorTest : public testing::TestWithParam<GoldenVector>
{
};

TEST_P(PacketGoldenVectorTest, TheSenderWritesTheseBytesAndTheReceiverReadsThemBack)
{
	const GoldenVector& vector = GetParam();
	if (vector.Write) {
		PacketWriter writer;
		vector.Write(writer);
		EXPECT_EQ(bytesOf(writer), vector.Bytes);
	}
	// Reads the listed bytes and not the writer's output, so an error made the same way in both
	// halves cannot cancel itself out.
	PacketReader reader(viewOf(vector.Bytes));
	EXPECT_TRUE(vector.ReadsBack(reader));
	// A reader that leaves bytes of its field behind would shift each field after it in a real
	// packet, even when the value itself was right.
	EXPECT_EQ(reader.GetRemaining(), 0u);
	// The checks above are EXPECT and not ASSERT, so the seed is kept even when one of them fails.
	MultiplayerTesting::KeepPacketFieldSeed(vector.Field, vector.Bytes);
}

// The names become part of the test names, so they have to be unique and consist of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Encodings, PacketGoldenVectorTest, testing::ValuesIn(goldenVectors()),
	[](const testing::TestParamInfo<GoldenVector>& info) { return std::string(info.param.Name); });

TEST(PacketReaderTest, EveryHalfReadsAsAFiniteNumber)
{
	float largest = 0.0f;
	// The counter is wider than 16 bits on purpose: a std::uint16_t would wrap from 0xFFFF to 0
	// and the loop would not end.
	for (std::uint32_t bits = 0; bits <= 0xFFFF; bits++) {
		const std::uint8_t bytes[2] = {std::uint8_t(bits), std::uint8_t(bits >> 8)};
		PacketReader reader(ArrayView<const std::uint8_t>(bytes, 2));
		float value = 0.0f;
		ASSERT_TRUE(reader.ReadHalf(value));
		ASSERT_TRUE(std::isfinite(value)) << bits;
		// std::fmax passes over a NaN, so the maximum alone would not reveal one; the assertion
		// before it does.
		largest = std::fmax(largest, std::fabs(value));
	}
	EXPECT_EQ(largest, 131008.0f);
}

/** A field the bytes left cannot hold: the read fails and the position stays where it was. */
struct RefusedField
{
	const char* Name;
	// Begins with one filler byte that the test consumes; the field to be refused starts at offset
	// 1.
	std::vector<std::uint8_t> Bytes;
	std::function<bool(PacketReader&)> Read;
};

class PacketRefusedFieldTest : public testing::TestWithParam<RefusedField>
{
};

TEST_P(PacketRefusedFieldTest, FailsWithoutMoving)
{
	const RefusedField& field = GetParam();
	PacketReader reader(viewOf(field.Bytes));
	std::uint8_t first = 0;
	// Moves off the start first, so that a reader which falls back to position 0 on failure is
	// told apart from one that stays in place.
	ASSERT_TRUE(reader.ReadValue(first));
	EXPECT_FALSE(field.Read(reader));
	EXPECT_EQ(reader.GetPosition(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Bounds, PacketRefusedFieldTest,
	testing::Values(
		// A count of 4 GiB over three bytes: refused before anything trusts it.
		RefusedField{"TextOfFourGiB", {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F, 'a', 'b', 'c'},
			[](PacketReader& r) {
				// The five prefix bytes decode well, to 4294967295. The refusal comes after they
				// are read, so the reader has to give them back: position 1, not 6.
				StringView text;
				return r.ReadText<std::uint32_t>(text);
			}},
		RefusedField{"TextOneByteLongerThanLeft", {0x00, 0x03, 'a', 'b'},
			[](PacketReader& r) {
				StringView text;
				return r.ReadText<std::uint32_t>(text);
			}},
		RefusedField{"ShortTextLongerThanLeft", {0x00, 0x05, 'a'},
			[](PacketReader& r) {
				StringView text;
				return r.ReadText<std::uint8_t>(text);
			}},
		RefusedField{"BlobLongerThanLeft", {0x00, 0x80, 0x80, 0x10, 0x01},
			[](PacketReader& r) {
				// The length 80 80 10 is 16 * 16384 = 262144, while a single byte is left.
				ArrayView<const std::uint8_t> bytes;
				return r.ReadBlob(bytes);
			}},
		RefusedField{"VariableCutByTheEnd", {0x00, 0x80, 0x80},
			[](PacketReader& r) {
				// Both bytes announce another one and the data ends. The variable stays unset
				// because only the result of the read counts here.
				std::uint64_t value;
				return r.ReadVariable(value);
			}},
		RefusedField{"SignedCutByTheEnd", {0x00, 0xFF},
			[](PacketReader& r) {
				std::int32_t value;
				return r.ReadVariableSigned(value);
			}},
		RefusedField{"HalfCutByTheEnd", {0x00, 0x3C},
			[](PacketReader& r) {
				float value;
				return r.ReadHalf(value);
			}},
		RefusedField{"PositionCutByTheEnd", {0x00, 0x01, 0x02, 0x03},
			[](PacketReader& r) {
				// Three bytes are left for a four byte integer; a partial value must not be
				// accepted.
				float value;
				return r.ReadFixed512<std::int32_t>(value);
			}}),
	[](const testing::TestParamInfo<RefusedField>& info) { return std::string(info.param.Name); });

TEST(PacketTypesTest, PacketsTravelOnTheirChannels)
{
	EXPECT_EQ(Zelk2::Multiplayer::GetPacketChannel(ClientPacketType::PlayerUpdate), NetworkChannel::UnreliableUpdates);
	EXPECT_EQ(Zelk2::Multiplayer::GetPacketChannel(ClientPacketType::PlayerKeyPress), NetworkChannel::UnreliableUpdates);
	EXPECT_EQ(Zelk2::Multiplayer::GetPacketChannel(ClientPacketType::PlayerAckWarped), NetworkChannel::Main);
	EXPECT_EQ(Zelk2::Multiplayer::GetPacketChannel(ServerPacketType::PlaySfx), NetworkChannel::Main);

	// The actors' update goes reliably when complete, else unsequenced: its sender picks.
	const auto* update = Zelk2::Multiplayer::FindPacketRow(ServerPacketType::UpdateAllActors);
	// Has to be an ASSERT, as the lines after it dereference the row.
	ASSERT_NE(update, nullptr);
	EXPECT_TRUE(update->SenderPicksChannel);
	EXPECT_EQ(update->Channel, NetworkChannel::Main);
	EXPECT_EQ(update->OtherChannel, NetworkChannel::UnreliableUpdates);

	EXPECT_STREQ(Zelk2::Multiplayer::GetPacketName(ServerPacketType::Reserved134), "Reserved134");
	// Values without meaning have no row.
	EXPECT_EQ(Zelk2::Multiplayer::GetPacketName(ServerPacketType(92)), nullptr);
	// A missing row gives a null pointer and not an empty text, so a caller has to check before
	// printing. 134 is reserved but named; 135 is past it and 92 is a gap.
	EXPECT_EQ(Zelk2::Multiplayer::GetPacketName(ServerPacketType(135)), nullptr);
}
