#pragma once

// The bit operators of an enum class whose values are flags, written once for every such enum.

#include <type_traits>

/**
	Defines `|`, `&`, `~`, `|=` and `&=` for the flag enum `T`, at namespace scope after the enum (in
	the enum's namespace, or its class's, so that lookup by argument finds them).
*/
#define HX_ENUM_FLAGS(T)                                                                                                  \
	constexpr T operator|(T a, T b) noexcept                                                                              \
	{                                                                                                                     \
		return T(std::underlying_type_t<T>(a) | std::underlying_type_t<T>(b));                                            \
	}                                                                                                                     \
	constexpr T operator&(T a, T b) noexcept                                                                              \
	{                                                                                                                     \
		return T(std::underlying_type_t<T>(a) & std::underlying_type_t<T>(b));                                            \
	}                                                                                                                     \
	constexpr T operator~(T a) noexcept                                                                                   \
	{                                                                                                                     \
		return T(std::underlying_type_t<T>(~std::underlying_type_t<T>(a)));                                               \
	}                                                                                                                     \
	constexpr T& operator|=(T& a, T b) noexcept                                                                           \
	{                                                                                                                     \
		return a = a | b;                                                                                                 \
	}                                                                                                                     \
	constexpr T& operator&=(T& a, T b) noexcept                                                                           \
	{                                                                                                                     \
		return a = a & b;                                                                                                 \
	}
