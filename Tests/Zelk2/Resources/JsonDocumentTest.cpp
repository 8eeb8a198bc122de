// JSON documents as graphics descriptors come: values of every kind, comments, and texts that are
// refused without harm (malformed, or nested deeper than the reader follows).

#include <Zelk2/Resources/JsonDocument.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>

using Zelk2::Resources::JsonDocument;
using Zelk2::Resources::JsonValue;
using Zelk2::Resources::ToInteger;
using Zelk2::Resources::ToNumber;

namespace
{
	/** Parses `text`, which is also kept as a seed of the document's fuzz target. */
	bool parse(JsonDocument& document, const std::string& text)
	{
		Testing::KeepFuzzSeed("JsonDocumentFuzzer", text);
		return document.Parse(Haxel::Containers::StringView(text.data(), text.size()));
	}

	// A number inside `depth` arrays: a depth of 2 gives "[[1]]".
	std::string nested(std::int32_t depth)
	{
		return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']');
	}

	TEST(JsonDocumentTest, ValuesOfEveryKind)
	{
		JsonDocument document;
		// Both comment styles must be skipped without becoming members. "Large" is 2^63, one more
		// than a signed 64-bit integer holds, so it has to be typed as unsigned.
		ASSERT_TRUE(parse(document,
			"// A descriptor\n"
			"{ \"Flags\": 3, /* linear */ \"Duration\": 1.5, \"Negative\": -5, \"Large\": 9223372036854775808,"
			" \"Paletted\": true, \"Name\": \"Sheet\", \"FrameSize\": [32, [24]], \"Nothing\": null }"));
		const JsonValue& root = document.GetRoot();
		ASSERT_EQ(root.GetType(), JsonValue::Type::Object);
		EXPECT_EQ(root.size(), 8u);

		const struct
		{
			const char* key;
			JsonValue::Type type;
		} members[] = {
			{"Flags", JsonValue::Type::Int},
			{"Duration", JsonValue::Type::Real},
			{"Negative", JsonValue::Type::Int},
			{"Large", JsonValue::Type::UInt},
			{"Paletted", JsonValue::Type::Bool},
			{"Name", JsonValue::Type::String},
			{"FrameSize", JsonValue::Type::Array},
			{"Nothing", JsonValue::Type::Null},
		};
		for (const auto& member : members) {
			const JsonValue* value = root.Find(member.key);
			// A missing member ends the test here, which lets the lookups of these keys below
			// dereference the result of Find unchecked.
			ASSERT_NE(value, nullptr) << member.key;
			EXPECT_EQ(value->GetType(), member.type) << member.key;
		}
		EXPECT_EQ(root.Find("Flags")->GetInt(), 3);
		EXPECT_EQ(root.Find("Flags")->GetReal(), 3.0) << "integers read as numbers too";
		EXPECT_EQ(root.Find("Duration")->GetReal(), 1.5);
		EXPECT_EQ(root.Find("Negative")->GetInt(), -5);
		EXPECT_EQ(root.Find("Large")->GetUInt(), 9223372036854775808ull);
		EXPECT_TRUE(root.Find("Paletted")->GetBool());
		EXPECT_EQ(root.Find("Name")->GetString(), "Sheet");
		const JsonValue* size = root.Find("FrameSize");
		EXPECT_EQ(size->At(0)->GetInt(), 32);
		ASSERT_EQ(size->At(1)->GetType(), JsonValue::Type::Array);
		EXPECT_EQ(size->At(1)->At(0)->GetInt(), 24);
		// Lookups that find nothing are no errors: an index past the end, an unknown key and a key
		// asked of an array give null, and a key index past the end gives an empty string.
		EXPECT_EQ(size->At(2), nullptr);
		EXPECT_EQ(root.Find("Missing"), nullptr);
		EXPECT_EQ(size->Find("Flags"), nullptr) << "arrays have no members";
		EXPECT_EQ(root.GetKey(99), "");
	}

	TEST(JsonDocumentTest, IntegersAndNumbersAsDescriptorsGiveThem)
	{
		JsonDocument document;
		// "Lowest" is written as a fraction but is exactly -2^63, the smallest signed 64-bit
		// value, so it still converts to an integer. "Name" holds a digit in quotes, to show that
		// strings are not converted.
		ASSERT_TRUE(parse(document,
			"{ \"Int\": -7, \"True\": true, \"Fraction\": -2.75, \"Large\": 9223372036854775808, \"Huge\": 1e19,"
			" \"Lowest\": -9223372036854775808.0, \"Name\": \"5\", \"List\": [1] }"));
		const JsonValue& root = document.GetRoot();
		// The two conversions differ: a boolean is an integer (true gives 1) but no number, and
		// 2^63 is a number but no integer. Fractions are cut towards zero, so -2.75 gives -2,
		// where rounding down would give -3.
		const struct
		{
			const char* key;
			bool isInteger;
			std::int64_t integer;
			bool isNumber;
			double number;
		} cases[] = {
			{"Int", true, -7, true, -7.0},
			{"True", true, 1, false, 0.0},
			{"Fraction", true, -2, true, -2.75},
			// Beyond the signed range: a number, but no integer.
			{"Large", false, 0, true, 9223372036854775808.0},
			{"Huge", false, 0, true, 1e19},
			{"Lowest", true, INT64_MIN, true, -9223372036854775808.0},
			{"Name", false, 0, false, 0.0},
			{"List", false, 0, false, 0.0},
			{"Missing", false, 0, false, 0.0},
		};
		for (const auto& c : cases) {
			// No case expects 99, so finding it afterwards proves that a failed conversion did not
			// write to its output. For "Missing" the converter receives the null pointer that Find
			// returns and must report failure.
			std::int64_t integer = 99;
			EXPECT_EQ(ToInteger(root.Find(c.key), integer), c.isInteger) << c.key;
			EXPECT_EQ(integer, c.isInteger ? c.integer : 99) << c.key << ": untouched when it is none";
			double number = 99.0;
			EXPECT_EQ(ToNumber(root.Find(c.key), number), c.isNumber) << c.key;
			EXPECT_EQ(number, c.isNumber ? c.number : 99.0) << c.key;
		}
	}

	TEST(JsonDocumentTest, TextsThatAreNoDocumentAreRefused)
	{
		// The nested texts are well formed and fail only by their depth. At 10000 levels the
		// reader has to give up at its limit and not follow the brackets down.
		for (const std::string& text : std::initializer_list<std::string>{"", "{", "{\"a\": }", "nope", "{\"a\" 1}", "[1, 2", "\"unterminated", nested(JsonDocument::MaxDepth + 1),
				 nested(10000)}) {
			JsonDocument document;
			// A valid document is parsed first, so that the Null root below shows the failed parse
			// cleared it; a new document could not show that.
			ASSERT_TRUE(parse(document, "{\"Before\": 1}"));
			EXPECT_FALSE(parse(document, text)) << text.substr(0, 40);
			EXPECT_EQ(document.GetRoot().GetType(), JsonValue::Type::Null) << "nothing of the earlier document is left";
		}
		JsonDocument document;
		// The counterpart to the refusals: nesting just under the limit still parses, so the deep
		// texts above are refused for their depth and not for being nested arrays.
		ASSERT_TRUE(parse(document, nested(JsonDocument::MaxDepth - 1)));
		EXPECT_EQ(document.GetRoot().GetType(), JsonValue::Type::Array);
	}
}
