#include "Zelk2/UI/TextFormatting.h"

#include "Shared/Containers/SmallVector.h"

using Haxel::Containers::String;
using Haxel::Containers::StringView;

namespace Zelk2::UI
{
	String StripFormatting(StringView text)
	{
		if (text.empty()) {
			return {};
		}
		Haxel::Containers::SmallVector<char, 4000> result;
		for (std::size_t i = 0; i < text.size(); i++) {
			const char c = text[i];
			if (c == '\f' && i + 1 < text.size() && text[i + 1] == '[') {
				const StringView found = text.exceptPrefix(i + 2).find(']');
				if (found.data() == nullptr) {
					break;
				}
				i = std::size_t(found.data() - text.data());
				continue;
			}
			if (c == '\0') {
				continue;
			}
			// A form feed kept before a removed tag must not meet the "[" after it and make a tag of what follows.
			// A run of them too: with zero bytes dropped between them, "\f\f\0[" would leave "\f[".
			while (c == '[' && !result.empty() && result.back() == '\f') {
				result.pop_back();
			}
			result.push_back(c);
		}
		return String(StringView(result.data(), result.size()));
	}
}
