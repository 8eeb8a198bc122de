#pragma once

#include "Shared/Containers/SmallVector.h"
#include "Shared/Containers/String.h"
#include "Shared/Containers/StringView.h"

#include <cstdint>
#include <memory>

namespace Zelk2::Resources
{
	/**
		One value of a parsed JSON document, owned by the document: a tree of our own, so that nothing
		of the parser (which reports errors by throwing) reaches the code that reads it. Values, their
		texts and their member names all live in the document's own blocks, valid while it lives.
	*/
	class JsonValue
	{
	public:
		enum class Type : std::uint8_t
		{
			Null,
			Bool,
			/** An integer that fits a signed 64-bit value. */
			Int,
			/** A non-negative integer above the signed 64-bit range. */
			UInt,
			/** A number with a fraction or an exponent. */
			Real,
			String,
			Array,
			Object,
		};

		JsonValue() noexcept = default;

		Type GetType() const noexcept
		{
			return _type;
		}
		bool GetBool() const noexcept
		{
			return _int != 0;
		}
		std::int64_t GetInt() const noexcept
		{
			return _int;
		}
		std::uint64_t GetUInt() const noexcept
		{
			return std::uint64_t(_int);
		}
		double GetReal() const noexcept
		{
			return _real;
		}
		Haxel::Containers::StringView GetString() const noexcept
		{
			return _string;
		}
		/** Elements of an array, or members of an object (in the order of their names: the parser sorts them). */
		std::size_t size() const noexcept
		{
			return _childCount;
		}
		/** Element `index` of an array or object; null past the end. */
		const JsonValue* At(std::size_t index) const noexcept;
		/** The member `key` of an object (a name given twice keeps its last value); null when absent or not an object. */
		const JsonValue* Find(Haxel::Containers::StringView key) const noexcept;
		/** The name of member `index` of an object. */
		Haxel::Containers::StringView GetKey(std::size_t index) const noexcept;

	private:
		friend class JsonConverter;

		Type _type = Type::Null;
		std::int64_t _int = 0;
		double _real = 0.0;
		Haxel::Containers::StringView _string;
		/** The member name under which an object holds this value. */
		Haxel::Containers::StringView _key;
		JsonValue* const* _children = nullptr;
		std::size_t _childCount = 0;
	};

	/**
		An integer as the game's descriptors give them: an integer within the signed 64-bit range, a
		fraction (truncated toward zero) inside that range, or a boolean (0 or 1). False, with
		`result` untouched, for anything else and for null: the caller counts it as missing.
	*/
	bool ToInteger(const JsonValue* value, std::int64_t& result) noexcept;
	/** A number: an integer of either range or a fraction. False, with `result` untouched, for anything else and for null. */
	bool ToNumber(const JsonValue* value, double& result) noexcept;
	/** A flag: a boolean, or a number that is true when not zero. False, with `result` untouched, for anything else and for null. */
	bool ToBool(const JsonValue* value, bool& result) noexcept;

	/** A JSON text parsed into JsonValue nodes. Comments are allowed, as the game's descriptors have them. */
	class JsonDocument
	{
	public:
		/** The deepest nesting accepted; deeper documents are refused rather than parsed recursively without end. */
		static constexpr std::int32_t MaxDepth = 64;

		/**
			Parses `text`; false, with the root left null, for text that is not one JSON value. `error`, when
			given, then receives the parser's message.
		*/
		[[nodiscard]] bool Parse(Haxel::Containers::StringView text, Haxel::Containers::String* error = nullptr);

		JsonDocument() noexcept = default;
		JsonDocument(const JsonDocument&) = delete;
		JsonDocument& operator=(const JsonDocument&) = delete;
		JsonDocument(JsonDocument&&) noexcept = default;
		JsonDocument& operator=(JsonDocument&&) noexcept = default;

		const JsonValue& GetRoot() const noexcept
		{
			return _root;
		}

	private:
		friend class JsonConverter;

		/** Forgets every value and lets the blocks go. */
		void Clear() noexcept;
		/** `size` bytes aligned for any value, from the document's blocks (a new block when the last one is full). */
		void* Allocate(std::size_t size);

		JsonValue _root;
		/** The blocks every value and text of the document lives in; the last one is being filled. */
		Haxel::Containers::SmallVector<std::unique_ptr<std::uint8_t[]>, 0> _blocks;
		std::size_t _lastBlockSize = 0;
		std::size_t _lastBlockUsed = 0;
	};
}
