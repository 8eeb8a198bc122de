#pragma once

// The 64-bit type query that stands in for the language's run-time type information (product code
// has none): a class that can be told apart at run time has a 64-bit id, and a virtual operation
// (screens and menu pages call it RuntimeCast, actors and audio players CastTo) answers the object
// as the class of a given id, or null. Every such class declares its id once, inside its body,
// through VORN_TYPE_ID, which writes its answer too:
//
//   VORN_TYPE_ID(RuntimeCast, 0x93983F75DC1CE2A2ull)                 the root: declares the query
//   VORN_TYPE_ID(RuntimeCast, 0x4384C30DD733BEA4ull, IScreenHandler) overrides it: its own id, then
//                                                                    what each base answers, in order
//
// The answer for a base's id is that base's own answer, so it points at the base inside the object.
// Where a class is named by a fixed id, that value is used; a new class takes a new random value.

#include <cstdint>

namespace Vorn::Implementation
{
	template<class... Bases>
	struct TypeList
	{
	};

	/** The first answer that is not null, asking `ask` for each base in order. */
	template<class Ask, class... Bases>
	void* firstBaseAnswer(Ask&& ask, TypeList<Bases...>)
	{
		void* found = nullptr;
		((found = (found != nullptr ? found : ask.template operator()<Bases>())), ...);
		return found;
	}
}

#define VORN_TYPE_ID(query, id, ...)             \
	static constexpr std::uint64_t TypeId = (id); \
	VORN_TYPE_QUERY_SELECT(__VA_OPT__(OF_BASES))(query, __VA_ARGS__)

#define VORN_TYPE_QUERY_SELECT(kind) VORN_TYPE_QUERY_SELECT_I(kind)
#define VORN_TYPE_QUERY_SELECT_I(kind) VORN_TYPE_QUERY_##kind

/** The root of a hierarchy: this object for its own id, null for any other. */
#define VORN_TYPE_QUERY_(query, ...)                                  \
	virtual void* query(std::uint64_t typeId)                          \
	{                                                                  \
		return (typeId == TypeId ? static_cast<void*>(this) : nullptr); \
	}

/** A class with bases that answer the query: this object for its own id, else what its bases answer. */
#define VORN_TYPE_QUERY_OF_BASES(query, ...)                                                                                                     \
	void* query(std::uint64_t typeId) override                                                                                                    \
	{                                                                                                                                             \
		if (typeId == TypeId) {                                                                                                                   \
			return static_cast<void*>(this);                                                                                                      \
		}                                                                                                                                         \
		return ::Vorn::Implementation::firstBaseAnswer([this, typeId]<class Base>() -> void* { return this->Base::query(typeId); },              \
			::Vorn::Implementation::TypeList<__VA_ARGS__>{});                                                                                     \
	}
