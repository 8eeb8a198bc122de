/*
 * Checks the static description of the event types: one entry per value, each with a name, a role,
 * a conversion flag and a list of parameter fields. The tests walk the whole table for rules that
 * hold everywhere, such as unique names and fields that do not overlap, then pin chosen layouts by
 * name, offset, size and kind. The last test covers the accessors that read and write parameter
 * bytes at such offsets. The tests share no state, and a new event type or a moved field has to be
 * matched in the expected sets and cases here.
 */
#include <Zelk2/EventType.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using Zelk2::EventType;
using Zelk2::Events::EventParameterField;
using Zelk2::Events::EventParameterKind;
using Zelk2::Events::EventTypeInfo;
using Zelk2::Events::EventTypeRole;
using Zelk2::Events::GetEventTypeInfo;
using Zelk2::Events::GetEventTypeInfos;

namespace
{
	// Linear search by exact name. The result points into the table's own entry and is null when
	// the type has no such field, so callers check it before use.
	const EventParameterField* fieldNamed(const EventTypeInfo& info, const char* name)
	{
		for (const EventParameterField& field : info.Parameters) {
			if (std::strcmp(field.Name, name) == 0) {
				return &field;
			}
		}
		return nullptr;
	}
}

TEST(EventTypeTest, EveryValueFrom0To128IsDescribedOnce)
{
	const auto infos = GetEventTypeInfos();
	ASSERT_EQ(infos.size(), std::size_t(Zelk2::EventTypeCount));
	ASSERT_EQ(Zelk2::EventTypeCount, 129);
	std::set<std::string> names;
	for (std::size_t i = 0; i < infos.size(); i++) {
		const EventTypeInfo& info = infos[i];
		// An entry's index equals its type's value, so the order of the table matters as much as
		// its content.
		EXPECT_EQ(std::size_t(info.Type), i);
		// Compares addresses: the lookup must hand out the table's entry itself, not an equal
		// copy.
		EXPECT_EQ(GetEventTypeInfo(EventType(i)), &info);
		ASSERT_NE(info.Name, nullptr);
		// The insertion reports false for a name already in the set, which exposes duplicates.
		EXPECT_TRUE(names.insert(info.Name).second) << info.Name;
	}
	EXPECT_STREQ(GetEventTypeInfo(EventType::Empty)->Name, "Empty");
	EXPECT_STREQ(GetEventTypeInfo(EventType::RaceWaypoint)->Name, "RaceWaypoint");
	EXPECT_EQ(std::uint16_t(EventType::RaceWaypoint), 128);
}

TEST(EventTypeTest, TheGeneratorMarkerIsNoEventType)
{
	EXPECT_EQ(std::uint16_t(Zelk2::GeneratorEventMarker), 0x1000);
	EXPECT_EQ(GetEventTypeInfo(Zelk2::GeneratorEventMarker), nullptr);
	// 129 is the first value past the table and 0xFFFF the largest the type can hold; both must
	// give null instead of reading beyond the end.
	EXPECT_EQ(GetEventTypeInfo(EventType(129)), nullptr);
	EXPECT_EQ(GetEventTypeInfo(EventType(0xFFFF)), nullptr);
	static_assert(sizeof(EventType) == 2);
}

TEST(EventTypeTest, ParametersFitTheSixteenBytesWithoutOverlap)
{
	for (const EventTypeInfo& info : GetEventTypeInfos()) {
		SCOPED_TRACE(info.Name);
		// One bit per parameter byte, set once a field has claimed that byte.
		std::uint32_t used = 0;
		std::set<std::string> names;
		for (const EventParameterField& field : info.Parameters) {
			EXPECT_TRUE(names.insert(field.Name).second) << field.Name;
			// Fatal, because the shifts below rely on the field ending within the parameter bytes.
			ASSERT_LE(field.Offset + field.Size, Zelk2::EventParameterSize) << field.Name;
			switch (field.Kind) {
				case EventParameterKind::UInt16:
				case EventParameterKind::Int16: EXPECT_EQ(field.Size, 2) << field.Name; break;
				case EventParameterKind::Text:
				case EventParameterKind::Bytes: EXPECT_GE(field.Size, 2) << field.Name; break;
				// Kinds not named above take a single byte, so a new wider kind needs its own
				// case.
				default: EXPECT_EQ(field.Size, 1) << field.Name; break;
			}
			// A run of Size ones moved up to Offset. For Pole, adjustX at 1 with size 2 gives
			// binary 00110 and adjustY at 3 with size 2 gives 11000, which share no bit.
			const std::uint32_t bits = ((1u << field.Size) - 1) << field.Offset;
			EXPECT_EQ(used & bits, 0u) << field.Name;
			used |= bits;
		}
	}
}

TEST(EventTypeTest, RolesAndConversion)
{
	// These two sets together hold the same 45 values as NoActor in EventSpawnerTableTest.cpp, so
	// a change of role has to be made in both places.
	const std::set<std::uint16_t> inert = {46, 83, 96};
	const std::set<std::uint16_t> tileOrArea = {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
		26, 27, 28, 29, 30, 31, 32, 33, 37, 38, 40, 41, 42, 59, 66, 111, 128};
	for (const EventTypeInfo& info : GetEventTypeInfos()) {
		SCOPED_TRACE(info.Name);
		const std::uint16_t value = std::uint16_t(info.Type);
		// Whatever is in neither set is expected to be an actor, so a type added without an entry
		// here counts as one.
		const EventTypeRole expected = inert.count(value) ? EventTypeRole::Inert
			: tileOrArea.count(value)                     ? EventTypeRole::TileOrArea
														  : EventTypeRole::Actor;
		EXPECT_EQ(info.Role, expected);
		EXPECT_EQ(info.WrittenByConversion, value != 17 && value != 20);
	}
}

TEST(EventTypeTest, LayoutsThatOtherEventsAndTheLevelReadByOffset)
{
	struct Case
	{
		EventType type;
		const char* field;
		std::uint8_t offset;
		std::uint8_t size;
		EventParameterKind kind;
	};
	// The container rows fill the block exactly: type in bytes 0 and 1, count in byte 2, and 13
	// bytes of content parameters from 3 to 15.
	const Case cases[] = {
		{EventType::CrateContainer, "contentType", 0, 2, EventParameterKind::UInt16},
		{EventType::CrateContainer, "contentCount", 2, 1, EventParameterKind::UInt8},
		{EventType::CrateContainer, "contentParameters", 3, 13, EventParameterKind::Bytes},
		{EventType::BarrelContainer, "contentParameters", 3, 13, EventParameterKind::Bytes},
		{EventType::EndOfLevel, "coinsRequired", 4, 2, EventParameterKind::UInt16},
		{EventType::ActivateBoss, "music", 0, 16, EventParameterKind::Text},
		{EventType::Pole, "adjustX", 1, 2, EventParameterKind::Int16},
		{EventType::Pole, "adjustY", 3, 2, EventParameterKind::Int16},
		{EventType::PulsatingLight, "radiusOuter", 6, 2, EventParameterKind::UInt16},
		{EventType::PulsatingLight, "phase", 9, 1, EventParameterKind::UInt8},
		{EventType::WaterLevel, "height", 0, 2, EventParameterKind::UInt16},
		{EventType::DestructibleByWeapon, "weaponMask", 0, 2, EventParameterKind::UInt16},
		{EventType::Tube, "speedY", 1, 1, EventParameterKind::Int8},
		{EventType::LocalWater, "surfaceOffset", 0, 1, EventParameterKind::Int8},
		{EventType::TurtleShell, "leftByActor", 8, 1, EventParameterKind::UInt8},
		{EventType::GemBarrel, "gemCount3", 3, 1, EventParameterKind::UInt8},
	};
	for (const Case& c : cases) {
		SCOPED_TRACE(testing::Message() << GetEventTypeInfo(c.type)->Name << "." << c.field);
		const EventParameterField* field = fieldNamed(*GetEventTypeInfo(c.type), c.field);
		ASSERT_NE(field, nullptr);
		EXPECT_EQ(field->Offset, c.offset);
		EXPECT_EQ(field->Size, c.size);
		EXPECT_EQ(field->Kind, c.kind);
	}
	// A type without parameters still has an entry; only its field list is empty.
	EXPECT_TRUE(GetEventTypeInfo(EventType::Robot)->Parameters.empty());
	EXPECT_TRUE(GetEventTypeInfo(EventType::Empty)->Parameters.empty());
}

TEST(EventTypeTest, ParameterAccessIsLittleEndian)
{
	std::uint8_t parameters[Zelk2::EventParameterSize] = {};
	// The low byte comes first: 0xFB goes to byte 4 and 0xFF to byte 5.
	Zelk2::Events::SetUInt16(parameters, 4, 0xFFFB);
	// An odd offset must work as well. -300 is 0xFED4, so byte 1 gets 0xD4 and byte 2 gets 0xFE.
	Zelk2::Events::SetInt16(parameters, 1, -300);
	// One byte read both ways: 240 unsigned, and 240 - 256 = -16 signed.
	parameters[7] = 0xF0;
	EXPECT_EQ(parameters[4], 0xFB);
	EXPECT_EQ(parameters[5], 0xFF);
	EXPECT_EQ(Zelk2::Events::GetUInt16(parameters, 4), 0xFFFB);
	EXPECT_EQ(Zelk2::Events::GetInt16(parameters, 1), -300);
	EXPECT_EQ(Zelk2::Events::GetInt8(parameters, 7), -16);
	EXPECT_EQ(Zelk2::Events::GetUInt8(parameters, 7), 0xF0);
}
