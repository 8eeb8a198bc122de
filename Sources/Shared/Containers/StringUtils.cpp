#include "Shared/Containers/StringUtils.h"

#include "Shared/Base/Log.h"
#include "Shared/Containers/Array.h"

namespace Haxel::Containers::StringUtils
{
	String lowercase(StringView text)
	{
		String result{text};
		lowercaseInPlace(result.data(), result.size());
		return result;
	}

	String uppercase(StringView text)
	{
		String result{text};
		uppercaseInPlace(result.data(), result.size());
		return result;
	}

	String replaceAll(StringView text, StringView search, StringView replacement)
	{
		HX_ASSERT(!search.empty(), String{}, "Empty search string would cause an infinite loop");

		// Gathered with the malloc allocator, then taken over by the String with that allocator's
		// deleter, so the result is large whatever its length.
		using Allocator = ArrayMallocAllocator<char>;
		Array<char> output;
		// append() of an empty run gives the end pointer, which is null for a still empty array:
		// only non-empty runs are appended, so null always means the storage could not grow.
		auto appendBytes = [&output](const char* bytes, std::size_t count) {
			return count == 0 || output.append<Allocator>(ArrayView<const char>(bytes, count)) != nullptr;
		};
		const char* rest = text.data();
		const char* const end = text.data() + text.size();
		while (const char* found = Implementation::stringFindString(rest, std::size_t(end - rest), search.data(), search.size())) {
			if (!appendBytes(rest, std::size_t(found - rest)) || !appendBytes(replacement.data(), replacement.size())) {
				return String{};
			}
			rest = found + search.size();
		}
		if (!appendBytes(rest, std::size_t(end - rest)) || !appendBytes("", 1)) {
			return String{};
		}
		const std::size_t size = output.size() - 1;
		return String{output.release(), size, Allocator::deleter};
	}
}
