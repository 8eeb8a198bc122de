// Parses arbitrary text as a JSON document (the graphics descriptors of user content). Any crash,
// sanitizer report, leak, hang, exception escaping the parser's wrapper or runaway allocation is a
// fault; an accepted document must be no deeper than the reader allows, and every value in it
// must be reachable through the accessors.

#include <Zelk2/Resources/JsonDocument.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using Zelk2::Resources::JsonDocument;
using Zelk2::Resources::JsonValue;

namespace
{
	void walk(const JsonValue& value, std::int32_t depth)
	{
		if (depth > JsonDocument::MaxDepth + 1) {
			std::abort();
		}
		for (std::size_t i = 0; i < value.size(); i++) {
			const JsonValue* child = value.At(i);
			if (child == nullptr) {
				std::abort();
			}
			if (value.GetType() == JsonValue::Type::Object && value.Find(value.GetKey(i)) == nullptr) {
				std::abort();
			}
			walk(*child, depth + 1);
		}
		volatile std::size_t length = value.GetString().size();
		(void)length;
	}
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
	JsonDocument document;
	if (document.Parse(Haxel::Containers::StringView(reinterpret_cast<const char*>(data), size))) {
		walk(document.GetRoot(), 0);
	} else if (document.GetRoot().GetType() != JsonValue::Type::Null) {
		std::abort();
	}
	return 0;
}
