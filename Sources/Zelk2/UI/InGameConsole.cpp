#include "Zelk2/UI/InGameConsole.h"

#include "Shared/Containers/SmallVector.h"

namespace Zelk2::UI
{
	namespace
	{
		Haxel::Containers::SmallVector<Haxel::Containers::String, 0>& history()
		{
			static Haxel::Containers::SmallVector<Haxel::Containers::String, 0> lines;
			return lines;
		}
	}

	void InGameConsole::WriteLine(Haxel::Containers::StringView line)
	{
		history().push_back(Haxel::Containers::String(line));
	}

	void InGameConsole::ClearHistory()
	{
		history().clear();
	}

	std::size_t InGameConsole::GetHistorySize()
	{
		return history().size();
	}

	Haxel::Containers::String StripFormatting(Haxel::Containers::StringView text)
	{
		Haxel::Containers::SmallVector<char, 4000> result;
		for (std::size_t i = 0; i < text.size(); i++) {
			const char c = text[i];
			if (c == '\f' && i + 1 < text.size() && text[i + 1] == '[') {
				const Haxel::Containers::StringView rest = text.exceptPrefix(i + 2);
				const Haxel::Containers::StringView end = rest.find(']');
				if (end.data() == nullptr) {
					break;
				}
				i = std::size_t(end.data() - text.data());
				continue;
			}
			if (c != '\0') {
				result.push_back(c);
			}
		}
		return Haxel::Containers::String(Haxel::Containers::StringView(result.data(), result.size()));
	}
}
