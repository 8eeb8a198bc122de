/*
 * Checks the text form of a joystick GUID in both directions: tags and 32-digit hexadecimal text
 * go in through FromString, and ToString writes the digits back in lower case.
 */
#include <Vorn/Input/JoystickGuid.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

using Vorn::JoystickGuid;

namespace
{
	// The GUID as four 32-bit little-endian words.
	void words(const JoystickGuid& guid, std::uint32_t (&out)[4])
	{
		// Copying the 16 bytes avoids reading them through a pointer of another type, which the
		// alignment and aliasing rules forbid.
		std::memcpy(out, guid.data, 16);
	}
}

TEST(JoystickGuidTest, TagsGiveTheirSpecialValues)
{
	struct Case
	{
		const char* text;
		std::uint32_t second;
	};
	for (const Case& c : {Case{"default", 2}, Case{"hidapi", 3}, Case{"xinput", 4}}) {
		SCOPED_TRACE(c.text);
		std::uint32_t w[4];
		words(JoystickGuid::FromString(c.text), w);
		EXPECT_EQ(w[0], 0xFFFFFFFFu);
		EXPECT_EQ(w[1], c.second);
		EXPECT_EQ(w[2], 0u);
		EXPECT_EQ(w[3], 0u);
	}
	EXPECT_EQ(JoystickGuid::FromString("xinput"), JoystickGuid::Xinput());
	EXPECT_EQ(JoystickGuid::FromString("hidapi"), JoystickGuid::Hidapi());
	EXPECT_EQ(JoystickGuid::FromString("default"), JoystickGuid::Default());
}

TEST(JoystickGuidTest, HexadecimalTextGivesItsBytesAndAnythingElseZero)
{
	const JoystickGuid guid = JoystickGuid::FromString("00112233445566778899aAbBcCdDeEfF");
	for (std::size_t i = 0; i < 16; i++) {
		// Byte i is written as the digit i twice, so i = 10 gives 10 * 0x11 = 0xAA, read here from
		// the mixed-case pair aA.
		EXPECT_EQ(guid.data[i], std::uint8_t(i * 0x11)) << i;
	}
	// Room for 32 digits and the terminating null.
	char text[33];
	guid.ToString(text);
	EXPECT_STREQ(text, "00112233445566778899aabbccddeeff");
	EXPECT_FALSE(guid.IsZero());

	const char* zeroes[] = {
		"",
		"0011223344556677889900112233445",     // 31 digits
		"001122334455667788990011223344556",   // 33 digits
		"03000000de280000ff11000001000000abcdefghi",  // a 41-character field
		"0011223344556677889900112233445g",    // not a digit
		"0011223344556677 899001122334455",
		"Xinput",
		"xinput ",
	};
	for (const char* text : zeroes) {
		EXPECT_TRUE(JoystickGuid::FromString(text).IsZero()) << '"' << text << '"';
	}
}
