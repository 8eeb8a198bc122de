#pragma once

// BOOTSTRAP FORMATTER: a stand-in until the real "{}" formatter lands in this file.
// Supports "{}" with integers, const char* and anything with data()/size(); nothing else.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace Haxel
{
	namespace Implementation
	{
		inline std::size_t bootstrapAppend(char* buffer, std::size_t size, std::size_t pos, const char* text, std::size_t length)
		{
			if (buffer != nullptr && pos < size) {
				std::size_t n = (length < size - pos ? length : size - pos);
				std::memcpy(buffer + pos, text, n);
			}
			return pos + length;
		}

		template<class T>
		std::size_t bootstrapValue(char* buffer, std::size_t size, std::size_t pos, const T& value)
		{
			if constexpr (std::is_same_v<T, bool>) {
				return bootstrapAppend(buffer, size, pos, value ? "true" : "false", value ? 4 : 5);
			} else if constexpr (std::is_integral_v<T>) {
				char tmp[32];
				int n = std::is_signed_v<T> ? std::snprintf(tmp, sizeof(tmp), "%lld", (long long)value)
											: std::snprintf(tmp, sizeof(tmp), "%llu", (unsigned long long)value);
				return bootstrapAppend(buffer, size, pos, tmp, std::size_t(n));
			} else if constexpr (std::is_floating_point_v<T>) {
				char tmp[64];
				int n = std::snprintf(tmp, sizeof(tmp), "%g", double(value));
				return bootstrapAppend(buffer, size, pos, tmp, std::size_t(n));
			} else if constexpr (std::is_convertible_v<T, const char*>) {
				const char* s = value;
				return s != nullptr ? bootstrapAppend(buffer, size, pos, s, std::strlen(s)) : pos;
			} else {
				return bootstrapAppend(buffer, size, pos, value.data(), value.size());
			}
		}

		template<class T>
		std::size_t bootstrapNth(char* buffer, std::size_t size, std::size_t pos, std::size_t index, std::size_t current, const T& value)
		{
			return index == current ? bootstrapValue(buffer, size, pos, value) : pos;
		}
	}

	template<class... Args>
	std::size_t formatInto(char* buffer, std::size_t size, const char* format, const Args&... args)
	{
		std::size_t pos = 0, next = 0;
		for (const char* p = format; *p != '\0'; p++) {
			if (p[0] == '{' && p[1] == '}') {
				if (next < sizeof...(Args)) {
					std::size_t i = 0;
					((pos = Implementation::bootstrapNth(buffer, size, pos, next, i++, args)), ...);
				}
				next++;
				p++;
			} else {
				pos = Implementation::bootstrapAppend(buffer, size, pos, p, 1);
			}
		}
		return pos;
	}
}
