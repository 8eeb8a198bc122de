/*
 * Checks how EventConverter turns a legacy event number and its packed parameter word into an
 * event type with 16 parameter bytes. One table runs through TryConvert with a fixed level, and a
 * second test changes the level between calls, because some rows read its names, version or
 * lighting and others record texts and music in it. The remaining tests call ConvertParamInt on
 * its own and replace or add converters with Add. Expected parameters are filled up with zeros, so
 * a stray byte after the listed ones fails too.
 */
#include <Support/TestSupport.h>

#include <Zelk2/Compatibility/EventConverter.h>
#include <Zelk2/Compatibility/ZT2Level.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using Haxel::TraceLevel;
using Haxel::Containers::Pair;
using Testing::LogCapture;
using Testing::str;
using Zelk2::EventType;
using Zelk2::Compatibility::ConvertedEvent;
using Zelk2::Compatibility::EventConverter;
using Zelk2::Compatibility::ZT2Level;
using Zelk2::Compatibility::ZT2Param;

namespace
{
	// One row of the table: the legacy event number and word that go in, the type and the leading
	// parameter bytes that have to come out.
	struct Case
	{
		std::uint8_t id;
		// Fields are packed from the lowest bit upwards. For event 49 the word 0x4321 holds four
		// fields of 4 bits and gives 1, 2, 3, 4.
		std::uint32_t word;
		EventType type;
		// Only the bytes up to the last interesting one are listed; padded adds the zeros.
		std::vector<std::uint8_t> params;
	};

	// Copies the whole parameter array, so a comparison covers the unused bytes as well and a
	// failure prints them.
	std::vector<std::uint8_t> paramsOf(const ConvertedEvent& event)
	{
		return std::vector<std::uint8_t>(event.Params, event.Params + 16);
	}

	// Takes the list by value and fills the copy with zeros up to 16 bytes, the length paramsOf
	// returns.
	std::vector<std::uint8_t> padded(std::vector<std::uint8_t> params)
	{
		params.resize(16, 0);
		return params;
	}

	// Gives the characters without the terminating zero; padded supplies the zeros behind them.
	std::vector<std::uint8_t> text(const char* name)
	{
		return std::vector<std::uint8_t>(name, name + std::char_traits<char>::length(name));
	}
}

// Several rows do arithmetic on a field. Event 208 turns 10 into 10 * 32 = 320, stored as 0x40,
// 0x01. Event 187 turns 10 into 10 * 25 = 250. Event 23 scales a percentage to a byte, 50 to 127,
// and 101 is held at 255. Event 185 turns weapon n into bit n - 1, so 9 gives 256, while 0 with no
// speed gives -5, stored as 0xFB, 0xFF.
TEST(EventConverterTest, ConvertsEveryKindOfRow)
{
	// Values of 16 bits are listed low byte first: 1000 is 0x03E8 and appears as 0xE8, 0x03.
	// Signed fields are extended, so the 4-bit 0xF of event 130 becomes 0xFF. Belts and winds read
	// a signed byte and pick the slot by its sign: for event 11, 100 goes to the first slot, and
	// 200 means -56 and puts 56 into the second. A belt word of 0 gives a default speed, a wind
	// word of 0 gives none.
	const Case cases[] = {
		// Constant rows and unregistered numbers.
		{0, 0, EventType::Empty, {}},
		{1, 0xFFFFF, EventType::OneWay, {}},
		{228, 0, EventType::StopwatchCollectible, {}},
		{27, 5, EventType::Empty, {}},
		{216, 0x1234, EventType::Empty, {}},
		{255, 1, EventType::Empty, {}},
		{58, 0, EventType::Empty, {}},
		// Constant rows with parameters.
		{29, 0, EventType::PlayerStart, {1}},
		{32, 7, EventType::PlayerStart, {4}},
		{34, 0, EventType::AmmoCollectible, {1}},
		{40, 0, EventType::AmmoCollectible, {8}},
		{97, 0, EventType::GemCollectible, {0, 2}},
		{147, 0, EventType::FoodCollectible, {7}},
		{154, 0, EventType::FoodCollectible, {8}},
		{182, 0, EventType::FoodCollectible, {36}},
		{221, 0, EventType::PowerUpWeaponMonitor, {8}},
		{227, 0, EventType::PowerUpShieldMonitor, {4}},
		{124, 0, EventType::Monkey, {1}},
		{47, 0, EventType::CrateContainer, {112, 0, 1}},
		{51, 0, EventType::BarrelContainer, {115, 0, 1}},
		{62, 0, EventType::CrateContainer, {47, 0, 1, 1, 0, 1}},
		{22, 0, EventType::StaticLight, {127, 60, 100}},
		{84, 0, EventType::EndOfLevel, {3}},
		{186, 0, EventType::DestructibleByWeapon, {64}},
		// Decoding rows.
		{31, 3, EventType::MultiplayerStart, {3}},
		{49, 0x4321, EventType::GemBarrel, {1, 2, 3, 4}},
		{130, 5 | (0xF << 8) | (0x7 << 12), EventType::RollingRock, {5, 0xFF, 7}},
		{194, 1 | (2 << 8) | (1 << 16) | (1 << 17), EventType::AmbientSound, {1, 2, 1, 1}},
		{233, 0x80, EventType::LocalWater, {0x80}},
		{244, 3, EventType::CtfBase, {1, 1}},
		{246, 0x7F, EventType::TriggerZone, {31, 1, 1}},
		// Belts and winds.
		{11, 0, EventType::Push, {2}},
		{11, 100, EventType::Push, {100}},
		{11, 200, EventType::Push, {0, 56}},
		{10, 0, EventType::Push, {0, 2}},
		{10, 200, EventType::Push, {56, 0}},
		{13, 0, EventType::Push, {0, 0, 4}},
		{12, 7, EventType::Push, {0, 0, 0, 7}},
		{15, 0, EventType::Push, {}},
		{15, 100, EventType::Push, {0, 0, 0, 0, 0, 100}},
		{15, 200, EventType::Push, {0, 0, 0, 0, 56}},
		{16, 0x1FF, EventType::Push, {0, 0, 0, 0, 0, 0xFF}},
		// Special rows.
		{2, 0, EventType::Hurt, {1}},
		{2, 0b1010, EventType::Hurt, {10}},
		{5, 6, EventType::Slippery, {2}},
		{18, 1, EventType::EndOfLevel, {2}},
		{23, 50 | (1 << 7) | (2 << 11) | (3 << 15) | (1 << 19), EventType::AmbientLight, {127, 1, 2, 3, 1}},
		{23, 100, EventType::AmbientLight, {255}},
		{23, 101, EventType::AmbientLight, {255}},
		{24, 1000 | (500 << 10), EventType::CameraLimit, {0xE8, 0x03, 0xF4, 0x01}},
		{208, 10 | (1 << 8) | (2 << 9), EventType::WaterLevel, {0x40, 0x01, 1, 2}},
		{206, 0x7F | (3 << 7) | (1 << 14) | (1 << 16) | (5 << 17), EventType::Tube, {0xFF, 3, 5, 1, 0, 1}},
		{185, 3 << 10, EventType::DestructibleBySpeed, {7}},
		{185, 0, EventType::DestructibleByWeapon, {0xFB, 0xFF}},
		{185, 9u << 15, EventType::DestructibleByWeapon, {0x00, 0x01}},
		{185, 1u << 15, EventType::DestructibleByWeapon, {0x01, 0x00}},
		{187, 10 | (3 << 10), EventType::CollapsingTile, {250, 0, 3}},
		{238, 1 << 3, EventType::Weather, {0, 0}},
		{238, 2 | (1 << 2) | (1 << 4), EventType::Weather, {0x82, 5}},
		{245, 2, EventType::WeaponsControl, {2}},
		{245, 3, EventType::Empty, {}},
		{245, 1 | (1 << 2), EventType::Empty, {}},
		{218, 5, EventType::AmbientBubbles, {10}},
		{95, 7 | (1 << 6), EventType::TriggerCrate, {7, 1, 1}},
		{230, 4 | (1 << 16) | (1 << 18), EventType::WarpOrigin, {4, 1, 1}},
		{230, 4 | (9 << 8) | (1 << 16) | (1 << 18), EventType::BonusWarp, {4, 1, 1, 9, 0}},
		{207, 100 | (7 << 10), EventType::RaceWaypoint, {100, 7}},
		{207, 100 | (1 << 9) | (7 << 10), EventType::CallScript, {100, 7, 0}},
		{207, 5 | (1 << 8) | (7 << 10), EventType::ShowText, {5, 7, 1}},
		{81, 1, EventType::SignEol, {4}},
		{81, 0, EventType::SignEol, {1}},
		{148, 10 << 3, EventType::StaticLight, {255, 10, 60, 0, 99, 0}},
		{148, 0, EventType::StaticLight, {255, 10, 60, 0, 99, 0}},
		{148, 1, EventType::StaticLight, {127, 10, 0, 0, 16, 0}},
		{148, 2, EventType::StaticLight, {255, 200, 0, 0, 16, 0}},
		{148, 3 | (2 << 3), EventType::FlickeringLight, {114, 40, 12, 0, 19, 0}},
		{148, 4 | (10 << 3), EventType::StaticLight, {255, 200, 70, 0, 87, 0}},
		{148, 4, EventType::StaticLight, {255, 200, 80, 0, 100, 0}},
		{148, 5, EventType::SpecialLight, {1}},
		{148, 5 | (9 << 3), EventType::SpecialLight, {9}},
		{148, 6, EventType::Empty, {}},
		{149, (3 << 8) | (2 << 12) | (5 << 15), EventType::PulsatingLight, {255, 10, 24, 0, 48, 0, 57, 0, 6, 3}},
		{149, 9 | (4 << 12), EventType::PulsatingLight, {255, 200, 20, 0, 40, 0, 48, 0, 9, 0}},
		{149, 5 << 12, EventType::SpecialLight, {1}},
		{150, 0xFF, EventType::FlickeringLight, {110, 40, 60, 0, 110, 0}},
		{223, 3 | (0x3E << 2) | (9 << 8) | (1 << 12), EventType::SpikeBall, {3, 0xFE, 9, 1, 0}},
		{153, 5 | (3 << 4) | (7 << 7), EventType::Bridge, {10, 0, 3, 7}},
		{183, 7 | (1 << 8), EventType::LizardFloat, {0, 7, 1}},
		{250, 7, EventType::LizardFloat, {1, 7, 0}},
		{201, 3 | (4 << 4), EventType::VeskRemote, {0, 3, 4}},
		{192, 4 | (6 << 5) | (1 << 10), EventType::GemRing, {4, 6}},
		{46, 0, EventType::AmmoCrate, {0}},
		{57, 0, EventType::AmmoCrate, {5}},
		{54, 2, EventType::AmmoCrate, {3}},
		{54, 7, EventType::AmmoCrate, {8}},
		{52, 0, EventType::CrateContainer, {56, 0, 1}},
		{52, 1 | (1 << 8), EventType::CrateContainer, {}},
		{52, 1 << 13, EventType::CrateContainer, {}},
		{68, 1, EventType::BirdCage, {1}},
		{59, 0, EventType::Airboard, {30}},
		{59, 12, EventType::Airboard, {12}},
		{85, 0, EventType::Spring, {0, 0, 1, 0}},
		{85, 1, EventType::Spring, {0, 2, 0, 0}},
		{86, (1 << 1) | (1 << 2) | (5 << 3), EventType::Spring, {1, 0, 13, 5}},
		{91, 1 << 7, EventType::Spring, {0, 5, 0, 0}},
		{93, 0, EventType::Spring, {2, 4, 0, 0}},
		{60, 0, EventType::Spring, {1, 0, 3, 0}},
		{60, 1, EventType::Spring, {1, 2, 2, 0}},
		{209, 2 | (0x3F << 2) | (4 << 8) | (1 << 12), EventType::MovingPlatform, {1, 2, 0xFF, 4, 1}},
		{215, 0, EventType::MovingPlatform, {7}},
		{203, 0, EventType::Pole, {0, 14, 0, 22, 0}},
		{229, 5 | (0x3D << 5), EventType::Pole, {3, 11, 0, 3, 0}},
		{204, 1, EventType::Pole, {4, 14, 0, 0xFF, 0xFF}},
		{251, 6, EventType::Tharn, {1, 6}},
		{114, 6, EventType::Tharn, {0, 6}},
		{235, 15, EventType::Gorp, {0, 15}},
	};

	EventConverter converter;
	ZT2Level level;
	// The level name takes part in the result: event 185 with weapon 9 gives 0x00, 0x01 here, but
	// 0x40, 0x01 in the level "xmas3" of the next test.
	level._levelFileName = "castle1";
	for (const Case& c : cases) {
		const ConvertedEvent event = converter.TryConvert(level, c.id, c.word);
		// The number is cast to int because a uint8_t would be printed as a character. EXPECT lets
		// the loop go on, so one run shows each failing row.
		EXPECT_EQ(c.type, event.Type) << "event " << int(c.id) << ", word " << c.word;
		EXPECT_EQ(padded(c.params), paramsOf(event)) << "event " << int(c.id) << ", word " << c.word;
	}
}

// One level object serves the whole test. The plain fields are overwritten before the calls that
// read them, while the recorded texts and music names add up from call to call.
TEST(EventConverterTest, RowsThatReadTheLevel)
{
	EventConverter converter;
	ZT2Level level;

	level._levelFileName = "xmas3";
	// In this level weapon 9 gives 256 + 64 = 320, stored as 0x40, 0x01. Weapon 8 keeps its plain
	// bit, 1 << 7 = 0x80.
	EXPECT_EQ(padded({0x40, 0x01}), paramsOf(converter.TryConvert(level, 185, 9u << 15)));
	EXPECT_EQ(padded({0x80, 0x00}), paramsOf(converter.TryConvert(level, 185, 8u << 15)));

	level._tilesetName = "xmas1";
	EXPECT_EQ(padded({1}), paramsOf(converter.TryConvert(level, 83, 0)));
	// The comparison of the tile set name is case-sensitive: a capital letter is enough to get 0
	// instead of 1.
	level._tilesetName = "Xmas1";
	EXPECT_EQ(padded({0}), paramsOf(converter.TryConvert(level, 83, 0)));

	level._version = 2;
	EXPECT_EQ(padded({1}), paramsOf(converter.TryConvert(level, 71, 0)));
	level._version = 1;
	EXPECT_EQ(padded({0}), paramsOf(converter.TryConvert(level, 71, 0)));

	// The light is scaled from 64 steps to a byte: 32 * 255 / 64 is 127 after rounding down, 64
	// gives 255, and 100 is held at 255.
	for (const auto& [light, alpha] : {std::pair<std::uint8_t, std::uint8_t>{32, 127}, {64, 255}, {100, 255}, {0, 0}}) {
		level._lightingStart = light;
		EXPECT_EQ(padded({alpha, 255, 255, 255}), paramsOf(converter.TryConvert(level, 25, 0))) << int(light);
	}

	// Exits record the level texts that name next levels.
	EXPECT_EQ(padded({4, 1, 5, 9}), paramsOf(converter.TryConvert(level, 17, 1 | (1 << 1) | (5 << 2) | (9 << 6))));
	// Without the flag bits the exit names no text, so this call must not add an index to the
	// level.
	EXPECT_EQ(padded({1}), paramsOf(converter.TryConvert(level, 17, 0)));
	// The low 10 bits hold 300, which is 0x012C and comes last, low byte first. The 3 from bit 10
	// is the text index that gets recorded.
	EXPECT_EQ(padded({3, 0, 3, 4, 0x2C, 0x01}), paramsOf(converter.TryConvert(level, 26, 300 | (3 << 10) | (4 << 14))));
	// The indexes stand in the order of the calls: 5 from event 17, then 3 from event 26.
	EXPECT_EQ((std::vector<std::uint8_t>{5, 3}), std::vector<std::uint8_t>(level._nextLevelTextIndexes.begin(), level._nextLevelTextIndexes.end()));

	// The boss music is recorded once per name.
	const ConvertedEvent first = converter.TryConvert(level, 28, 0);
	EXPECT_EQ(EventType::ActivateBoss, first.Type);
	// The parameter bytes hold the file name itself as characters, with the number one above the
	// word: 0 gives boss1, 1 gives boss2.
	EXPECT_EQ(padded(text("boss1.qzb")), paramsOf(first));
	// Repeats the first call only for its effect on the level, which must not record boss1 a
	// second time.
	converter.TryConvert(level, 28, 0);
	EXPECT_EQ(padded(text("boss2.qzb")), paramsOf(converter.TryConvert(level, 28, 1)));
	ASSERT_EQ(2u, level._eventMusicNames.size());
	EXPECT_EQ("boss1.qzb", str(level._eventMusicNames[0]));
	EXPECT_EQ("boss2.qzb", str(level._eventMusicNames[1]));
}

TEST(EventConverterTest, ConvertParamIntDecodesFieldLists)
{
	using Field = Pair<std::int32_t, std::int32_t>;
	// A field is a pair of type and width in bits; these constants give the types as the integers
	// the pair needs.
	constexpr std::int32_t Bool = std::int32_t(ZT2Param::Bool);
	constexpr std::int32_t UInt = std::int32_t(ZT2Param::UInt);
	constexpr std::int32_t Int = std::int32_t(ZT2Param::Int);
	struct FieldCase
	{
		const char* name;
		std::uint32_t word;
		std::vector<Field> fields;
		std::vector<std::uint8_t> expected;
	};
	// In the first row 0x1E is 11110 in binary: the Bool takes only the lowest bit, 0, despite its
	// width of 8, and the next four bits give 15. In the last row the 12-bit 0x800 is -2048, which
	// is 0xF800 as 16 bits and is stored as 0x00, 0xF8.
	const FieldCase cases[] = {
		{"a wide Bool consumes one bit", 0x1E, {{Bool, 8}, {UInt, 4}}, {0, 15}},
		{"wide fields are 16-bit", 0xABC | (1u << 12), {{UInt, 12}, {Bool, 1}}, {0xBC, 0x0A, 1}},
		{"width 0 is skipped", 0x5, {{UInt, 0}, {UInt, 3}}, {5}},
		{"signed fields", 0x8 | (0x7F << 4), {{Int, 4}, {Int, 7}}, {0xF8, 0xFF}},
		{"signed wide fields", 0x800, {{Int, 12}}, {0x00, 0xF8}},
	};
	for (const FieldCase& c : cases) {
		std::uint8_t out[16];
		// The buffer starts with a byte other than zero, so the zeros expected behind the decoded
		// fields show that ConvertParamInt clears the rest itself.
		std::memset(out, 0xCC, sizeof(out));
		EventConverter::ConvertParamInt(c.word, EventConverter::FieldList(c.fields.data(), c.fields.size()), out);
		EXPECT_EQ(padded(c.expected), std::vector<std::uint8_t>(out, out + 16)) << c.name;
	}

	LogCapture log;
	// Type 9 is not a known one. Decoding has to stop there: of 0x321 only the first field, 1, is
	// written, and the 3 of the last field must not appear.
	const Field unknown[] = {{UInt, 4}, {9, 4}, {UInt, 4}};
	std::uint8_t out[16];
	// The buffer is not preset, so the zeros after the first byte have to come from this call even
	// though decoding ends early.
	EventConverter::ConvertParamInt(0x321, EventConverter::FieldList(unknown, 3), out);
	EXPECT_EQ(padded({1}), std::vector<std::uint8_t>(out, out + 16));
	EXPECT_TRUE(log.contains(TraceLevel::Assert, "Unknown ZT2Param type specified"));
}

TEST(EventConverterTest, AddingTwiceKeepsTheNewerFunction)
{
	EventConverter converter;
	ZT2Level level;
	// Capturing begins after the converter is built, so only messages from the calls below are
	// counted.
	LogCapture log;
	// Event 1 already has a converter, which the table above shows as OneWay. The new one has to
	// win, with a warning.
	converter.Add(1, [](ZT2Level&, std::uint32_t) {
		ConvertedEvent event;
		event.Type = EventType::Vine;
		return event;
	});
	EXPECT_TRUE(log.contains(TraceLevel::Warning, "Converter for event 1 is already defined"));
	EXPECT_EQ(EventType::Vine, converter.TryConvert(level, 1, 0).Type);

	// Event 27 has no converter of its own and gives Empty in the table above, so adding one must
	// not warn; the count stays at 1.
	converter.Add(27, [](ZT2Level&, std::uint32_t word) {
		ConvertedEvent event;
		event.Type = EventType::Hook;
		event.Params[0] = std::uint8_t(word);
		return event;
	});
	EXPECT_EQ(1u, log.count(TraceLevel::Warning));
	// The word reaches the added function unchanged, here 7, and its first parameter comes back to
	// the caller.
	EXPECT_EQ(7, converter.TryConvert(level, 27, 7).Params[0]);
}
