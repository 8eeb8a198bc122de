// JSON documents as graphics descriptors come: values of every kind, comments, and texts that are
// refused without harm (malformed, or nested deeper than the reader follows).

#include <Zelk2/Resources/JsonDocument.h>

#include <Support/TestSupport.h>

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

using Zelk2::Resources::JsonDocument;
using Zelk2::Resources::JsonValue;

namespace
{
	/** Parses `text`, which is also kept as a seed of the document's fuzz target. */
	bool parse(JsonDocument& document, const std::string& text)
	{
		Testing::KeepFuzzSeed("JsonDocumentFuzzer", text);
		return document.Parse(Haxel::Containers::StringView(text.data(), text.size()));
	}

	std::string nested(std::int32_t depth)
	{
		return std::string(std::size_t(depth), '[') + "1" + std::string(std::size_t(depth), ']');
	}

	TEST(JsonDocumentTest, ValuesOfEveryKind)
	{
		JsonDocument document;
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
		EXPECT_EQ(size->At(2), nullptr);
		EXPECT_EQ(root.Find("Missing"), nullptr);
		EXPECT_EQ(size->Find("Flags"), nullptr) << "arrays have no members";
		EXPECT_EQ(root.GetKey(99), "");
	}

	TEST(JsonDocumentTest, TextsThatAreNoDocumentAreRefused)
	{
		for (const std::string& text : std::initializer_list<std::string>{"", "{", "{\"a\": }", "nope", "{\"a\" 1}", "[1, 2", "\"unterminated", nested(JsonDocument::MaxDepth + 1),
				 nested(10000)}) {
			JsonDocument document;
			ASSERT_TRUE(parse(document, "{\"Before\": 1}"));
			EXPECT_FALSE(parse(document, text)) << text.substr(0, 40);
			EXPECT_EQ(document.GetRoot().GetType(), JsonValue::Type::Null) << "nothing of the earlier document is left";
		}
		JsonDocument document;
		ASSERT_TRUE(parse(document, nested(JsonDocument::MaxDepth - 1)));
		EXPECT_EQ(document.GetRoot().GetType(), JsonValue::Type::Array);
	}
}
