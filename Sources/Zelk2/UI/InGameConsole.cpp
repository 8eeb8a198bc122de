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
}
