#include "Zelk2/ContentNames.h"

namespace Zelk2
{
	bool IsSafeContentName(Haxel::Containers::StringView name) noexcept
	{
		if (name.hasPrefix('/') || name.hasPrefix('\\') || (name.size() >= 2 && name[1] == ':')) {
			return false;
		}
		return !name.contains(Haxel::Containers::StringView(".."));
	}
}
