/*
 * Checks the URL-safe Base64 encoder against fixed pairs, by decoding its output with a decoder
 * written here, and on empty ranges. The tests with text go through one wrapper, which also checks
 * the terminator behind the encoded characters.
 */
#include <Shared/Base/Base64.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Haxel::Base64::EncodeUrlSafe;

namespace
{
	std::string Encode(const std::string& bytes)
	{
		Haxel::Containers::String encoded = EncodeUrlSafe(bytes.data(), bytes.data() + bytes.size());
		EXPECT_EQ(encoded.data()[encoded.size()], '\0');
		return std::string(encoded.data(), encoded.size());
	}

	// Reads the unpadded URL-safe form back, to check the encoder on every byte value.
	std::string Decode(const std::string& text)
	{
		const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
		std::string bytes;
		std::uint32_t bits = 0;
		int count = 0;
		for (char c : text) {
			std::size_t value = alphabet.find(c);
			if (value == std::string::npos) {
				ADD_FAILURE() << "character outside the alphabet: " << c;
				return {};
			}
			// Fewer than 8 bits are pending before each step, so older ones may run off the top.
			// For "Zg", 25 and 32 make 1632 with 12 bits; shifting right by 4 gives 102, 'f', and
			// the last 4 bits are dropped.
			bits = (bits << 6) | std::uint32_t(value);
			count += 6;
			if (count >= 8) {
				count -= 8;
				bytes.push_back(char((bits >> count) & 0xFF));
			}
		}
		return bytes;
	}
}

TEST(Base64Test, EncodesKnownVectorsWithoutFill)
{
	// FB FF BF splits into 62, 63, 62, 63 and so covers both URL-safe characters.
	const std::pair<std::string, std::string> cases[] = {
		{"", ""},
		{"\xFF", "_w"},
		{"abc", "YWJj"},
		{"f", "Zg"},
		{"fo", "Zm8"},
		{"foo", "Zm9v"},
		{"foob", "Zm9vYg"},
		{"fooba", "Zm9vYmE"},
		{"foobar", "Zm9vYmFy"},
		{std::string("\xFB\xFF\xBF", 3), "-_-_"},
		{std::string("\0\0\0\0", 4), "AAAAAA"},
	};
	for (const auto& [bytes, text] : cases) {
		EXPECT_EQ(Encode(bytes), text) << "input of " << bytes.size() << " bytes";
	}
}

TEST(Base64Test, EveryByteValueRoundTrips)
{
	std::string bytes;
	for (int i = 0; i < 256; i++) {
		bytes.push_back(char(i));
	}
	for (std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{255}, std::size_t{256}}) {
		std::string input = bytes.substr(256 - length);
		std::string encoded = Encode(input);
		// Rounds length * 4 / 3 up: 1 byte gives 2 characters, 3 give 4, 256 give 342.
		EXPECT_EQ(encoded.size(), (length * 4 + 2) / 3);
		EXPECT_EQ(Decode(encoded), input);
	}
}

TEST(Base64Test, EmptyOrNullRangeGivesEmptyText)
{
	const std::uint8_t* none = nullptr;
	EXPECT_TRUE(EncodeUrlSafe(none, none).empty());
	const std::uint8_t byte = 1;
	EXPECT_TRUE(EncodeUrlSafe(&byte, &byte).empty());
}
