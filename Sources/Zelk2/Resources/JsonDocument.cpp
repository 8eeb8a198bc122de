// The one file that calls jsoncpp, compiled with exceptions (see Zelk2/CMakeLists.txt): whatever
// the parser throws ends here as a refused document.

#include "Zelk2/Resources/JsonDocument.h"

#include <json/json.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <new>

namespace Zelk2::Resources
{
	namespace
	{
		/** The size of a block of a document; larger values and texts get a block of their own. */
		constexpr std::size_t BlockSize = 64 * 1024;
	}

	const JsonValue* JsonValue::At(std::size_t index) const noexcept
	{
		return (index < _childCount ? _children[index] : nullptr);
	}

	const JsonValue* JsonValue::Find(Haxel::Containers::StringView key) const noexcept
	{
		// Array elements are children too but carry no name, so only objects are searched.
		if (_type != Type::Object) {
			return nullptr;
		}
		for (std::size_t i = 0; i < _childCount; i++) {
			if (_children[i]->_key == key) {
				return _children[i];
			}
		}
		return nullptr;
	}

	Haxel::Containers::StringView JsonValue::GetKey(std::size_t index) const noexcept
	{
		return (index < _childCount ? _children[index]->_key : Haxel::Containers::StringView());
	}

	bool ToInteger(const JsonValue* value, std::int64_t& result) noexcept
	{
		if (value == nullptr) {
			return false;
		}
		// A UInt falls to the default and is refused, since its value lies above the signed range.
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
				// The range test has to come first, because converting a double outside the range
				// is undefined. -2.9 becomes -2.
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
		// Booleans are refused here, unlike in ToInteger(): conversion fills only their integer
		// field, so GetReal() would give 0 even for true.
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

	bool ToBool(const JsonValue* value, bool& result) noexcept
	{
		if (value == nullptr) {
			return false;
		}
		switch (value->GetType()) {
			case JsonValue::Type::Bool:
			case JsonValue::Type::Int:
			case JsonValue::Type::UInt:
				// A UInt is read through its signed bit pattern, which may be negative but is zero
				// only for zero.
				result = (value->GetInt() != 0);
				return true;
			case JsonValue::Type::Real:
				// A fraction lives only in the real field, so 0.5 counts as true although its
				// integer field is 0.
				result = (value->GetReal() != 0.0);
				return true;
			default:
				return false;
		}
	}

	void* JsonDocument::Allocate(std::size_t size)
	{
		constexpr std::size_t Alignment = alignof(std::max_align_t);
		// Rounds up to a multiple of the alignment, which keeps the next allocation aligned as
		// well: with an alignment of 16, 20 bytes take 32.
		size = (size + Alignment - 1) & ~(Alignment - 1);
		// Used never exceeds size, so the subtraction cannot wrap. What is left of the last block
		// is abandoned when a new one starts. Existing blocks are never resized, so pointers into
		// them stay valid as the document grows.
		if (_blocks.empty() || _lastBlockSize - _lastBlockUsed < size) {
			// A request of 100 bytes opens a block of 65536, while one of 100000 gets a block of
			// just its own rounded size.
			_lastBlockSize = (size > BlockSize ? size : BlockSize);
			_blocks.push_back(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[_lastBlockSize]));
			_lastBlockUsed = 0;
		}
		void* result = _blocks.back().get() + _lastBlockUsed;
		_lastBlockUsed += size;
		return result;
	}

	// Copies the parser's tree into JsonValue nodes, writing their private fields as a friend.
	// Everything is copied because the parser's root dies when Parse() returns. The nodes are
	// built in raw block memory and their destructors never run, so JsonValue must not gain a
	// member that owns a resource.
	class JsonConverter
	{
	public:
		/** A copy of the characters in the document's blocks. */
		static Haxel::Containers::StringView CopyText(JsonDocument& document, const char* begin, const char* end)
		{
			const std::size_t size = std::size_t(end - begin);
			if (size == 0) {
				return Haxel::Containers::StringView("", 0);
			}
			char* text = static_cast<char*>(document.Allocate(size));
			std::memcpy(text, begin, size);
			return Haxel::Containers::StringView(text, size);
		}

		/** Room for `count` children, each a new null value in the document's blocks. */
		static void MakeChildren(JsonDocument& document, JsonValue& target, std::size_t count)
		{
			// An empty array or object keeps its null child pointer and zero count, which At() and
			// Find() handle without a special case.
			if (count == 0) {
				return;
			}
			JsonValue** children = static_cast<JsonValue**>(document.Allocate(count * sizeof(JsonValue*)));
			JsonValue* values = static_cast<JsonValue*>(document.Allocate(count * sizeof(JsonValue)));
			for (std::size_t i = 0; i < count; i++) {
				// The values lie side by side and the pointer table refers to them, so Convert()
				// can fill each child in place.
				children[i] = new (values + i) JsonValue();
			}
			target._children = children;
			target._childCount = count;
		}

		static bool Convert(JsonDocument& document, const Json::Value& source, JsonValue& target, std::int32_t depth)
		{
			// The root has depth 0, so a value at depth 64 is still converted and one at depth 65
			// refuses the whole document.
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
					// Kept as a double too, so that ToNumber() reads one field for every kind of
					// number. Above 2^53 it may be rounded: 9007199254740993 becomes
					// 9007199254740992.
					target._real = double(target._int);
					return true;
				case Json::uintValue:
					// The parser's unsigned type does not mean a large value: whatever fits
					// becomes Int, so that ToInteger() accepts it. Only larger ones stay UInt,
					// their bits held in the signed field: 18446744073709551615 is stored as -1
					// and GetUInt() turns it back.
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
					// The text is taken as a begin and end pair, so its length does not depend on
					// a terminating zero.
					if (source.getString(&begin, &end) && begin != nullptr) {
						target._string = CopyText(document, begin, end);
					}
					return true;
				}
				case Json::arrayValue:
					target._type = JsonValue::Type::Array;
					MakeChildren(document, target, source.size());
					for (Json::ArrayIndex i = 0; i < source.size(); i++) {
						// A failure at any depth passes straight up and leaves the tree half
						// built; Parse() then clears it.
						if (!Convert(document, source[i], *target._children[i], depth + 1)) {
							return false;
						}
					}
					return true;
				case Json::objectValue: {
					target._type = JsonValue::Type::Object;
					MakeChildren(document, target, source.size());
					std::size_t i = 0;
					for (auto it = source.begin(); it != source.end() && i < target._childCount; ++it, i++) {
						JsonValue& child = *target._children[i];
						if (!Convert(document, *it, child, depth + 1)) {
							return false;
						}
						const char* end = nullptr;
						const char* begin = it.memberName(&end);
						if (begin != nullptr) {
							// The name belongs to the child, not to the object: Find() and
							// GetKey() read it from there.
							child._key = CopyText(document, begin, end);
						}
					}
					return true;
				}
			}
			return false;
		}
	};

	void JsonDocument::Clear() noexcept
	{
		// The root goes first, as its children and text point into the blocks released next. Any
		// JsonValue pointer or text view taken from the document earlier is invalid afterwards.
		_root = JsonValue();
		_blocks.clear();
		_lastBlockSize = 0;
		_lastBlockUsed = 0;
	}

	bool JsonDocument::Parse(Haxel::Containers::StringView text, Haxel::Containers::String* error)
	{
		// Clearing before anything else means that a text the parser rejects leaves a null root,
		// as nothing is converted until parsing has succeeded.
		Clear();
		// Copies the message into the caller's string, since the parser's text and an exception's
		// text do not outlive this call, and returns false so that each failure is a single
		// statement.
		auto fail = [error](Haxel::Containers::StringView message) {
			if (error != nullptr) {
				*error = Haxel::Containers::String(message.trimmed());
			}
			return false;
		};
		try {
			// One reader a thread: setting up a reader's options costs about as much as parsing a
			// small document, and a level start parses hundreds. A parse starts from a clean state.
			thread_local const std::unique_ptr<Json::CharReader> reader = [] {
				Json::CharReaderBuilder builder;
				builder["collectComments"] = false;
				builder["allowComments"] = true;
				// Bounds the parser's own recursion, which happens before Convert() can check any
				// depth. The parser throws on deeper text, and the handlers below turn that into a
				// refusal.
				builder["stackLimit"] = MaxDepth;
				return std::unique_ptr<Json::CharReader>(builder.newCharReader());
			}();
			Json::Value root;
			std::string errors;
			// An empty view may hold a null pointer; the parser is given a valid empty range
			// instead.
			const char* begin = (text.data() != nullptr ? text.data() : "");
			if (!reader->parse(begin, begin + text.size(), &root, &errors)) {
				return fail(Haxel::Containers::StringView(errors.data(), errors.size()));
			}
			if (!JsonConverter::Convert(*this, root, _root, 0)) {
				Clear();
				return fail("The document is nested too deeply");
			}
			return true;
		} catch (const std::exception& e) {
			// The exception may have come in the middle of a conversion, for example when a block
			// could not be allocated, so the partial tree is dropped.
			Clear();
			return fail(Haxel::Containers::StringView(e.what(), std::strlen(e.what())));
		} catch (...) {
			Clear();
			return fail("The document cannot be read");
		}
	}
}
