// The one file that calls jsoncpp, compiled with exceptions (see Zelk2/CMakeLists.txt): whatever
// the parser throws ends here as a refused document.

#include "Zelk2/Resources/JsonDocument.h"

#include <json/json.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace Zelk2::Resources
{
	namespace
	{
		Haxel::Containers::String toString(const char* begin, const char* end)
		{
			return Haxel::Containers::String(Haxel::Containers::StringView(begin, std::size_t(end - begin)));
		}
	}

	const JsonValue* JsonValue::At(std::size_t index) const noexcept
	{
		return (index < _children.size() ? _children[index].get() : nullptr);
	}

	const JsonValue* JsonValue::Find(Haxel::Containers::StringView key) const noexcept
	{
		if (_type != Type::Object) {
			return nullptr;
		}
		for (const std::unique_ptr<JsonValue>& child : _children) {
			if (Haxel::Containers::StringView(child->_key) == key) {
				return child.get();
			}
		}
		return nullptr;
	}

	Haxel::Containers::StringView JsonValue::GetKey(std::size_t index) const noexcept
	{
		return (index < _children.size() ? Haxel::Containers::StringView(_children[index]->_key) : Haxel::Containers::StringView());
	}

	bool ToInteger(const JsonValue* value, std::int64_t& result) noexcept
	{
		if (value == nullptr) {
			return false;
		}
		switch (value->GetType()) {
			case JsonValue::Type::Int:
			case JsonValue::Type::Bool:
				result = value->GetInt();
				return true;
			case JsonValue::Type::Real: {
				const double real = value->GetReal();
				// -2^63 itself fits, 2^63 does not; NaN fails both tests.
				if (!(real >= -9223372036854775808.0 && real < 9223372036854775808.0)) {
					return false;
				}
				result = std::int64_t(std::trunc(real));
				return true;
			}
			default:
				return false;
		}
	}

	bool ToNumber(const JsonValue* value, double& result) noexcept
	{
		if (value == nullptr) {
			return false;
		}
		switch (value->GetType()) {
			case JsonValue::Type::Int:
			case JsonValue::Type::UInt:
			case JsonValue::Type::Real:
				// Integers keep their value as a number too.
				result = value->GetReal();
				return true;
			default:
				return false;
		}
	}

	class JsonConverter
	{
	public:
		static bool Convert(const Json::Value& source, JsonValue& target, std::int32_t depth)
		{
			if (depth > JsonDocument::MaxDepth) {
				return false;
			}
			switch (source.type()) {
				case Json::nullValue:
					target._type = JsonValue::Type::Null;
					return true;
				case Json::booleanValue:
					target._type = JsonValue::Type::Bool;
					target._int = (source.asBool() ? 1 : 0);
					return true;
				case Json::intValue:
					target._type = JsonValue::Type::Int;
					target._int = source.asInt64();
					target._real = double(target._int);
					return true;
				case Json::uintValue:
					if (source.asUInt64() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
						target._type = JsonValue::Type::Int;
						target._int = std::int64_t(source.asUInt64());
					} else {
						target._type = JsonValue::Type::UInt;
						target._int = std::int64_t(source.asUInt64());
					}
					target._real = double(source.asUInt64());
					return true;
				case Json::realValue:
					target._type = JsonValue::Type::Real;
					target._real = source.asDouble();
					return true;
				case Json::stringValue: {
					target._type = JsonValue::Type::String;
					const char* begin = nullptr;
					const char* end = nullptr;
					if (source.getString(&begin, &end) && begin != nullptr) {
						target._string = toString(begin, end);
					}
					return true;
				}
				case Json::arrayValue:
					target._type = JsonValue::Type::Array;
					for (Json::ArrayIndex i = 0; i < source.size(); i++) {
						auto child = std::make_unique<JsonValue>();
						if (!Convert(source[i], *child, depth + 1)) {
							return false;
						}
						target._children.push_back(std::move(child));
					}
					return true;
				case Json::objectValue:
					target._type = JsonValue::Type::Object;
					for (auto it = source.begin(); it != source.end(); ++it) {
						auto child = std::make_unique<JsonValue>();
						if (!Convert(*it, *child, depth + 1)) {
							return false;
						}
						const char* end = nullptr;
						const char* begin = it.memberName(&end);
						if (begin != nullptr) {
							child->_key = toString(begin, end);
						}
						target._children.push_back(std::move(child));
					}
					return true;
			}
			return false;
		}
	};

	bool JsonDocument::Parse(Haxel::Containers::StringView text, Haxel::Containers::String* error)
	{
		_root = JsonValue();
		auto fail = [error](Haxel::Containers::StringView message) {
			if (error != nullptr) {
				*error = Haxel::Containers::String(message.trimmed());
			}
			return false;
		};
		try {
			Json::CharReaderBuilder builder;
			builder["collectComments"] = false;
			builder["allowComments"] = true;
			builder["stackLimit"] = MaxDepth;
			std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
			Json::Value root;
			std::string errors;
			const char* begin = (text.data() != nullptr ? text.data() : "");
			if (!reader->parse(begin, begin + text.size(), &root, &errors)) {
				return fail(Haxel::Containers::StringView(errors.data(), errors.size()));
			}
			JsonValue converted;
			if (!JsonConverter::Convert(root, converted, 0)) {
				return fail("The document is nested too deeply");
			}
			_root = std::move(converted);
			return true;
		} catch (const std::exception& e) {
			_root = JsonValue();
			return fail(Haxel::Containers::StringView(e.what(), std::strlen(e.what())));
		} catch (...) {
			_root = JsonValue();
			return fail("The document cannot be read");
		}
	}
}
