#include "Zelk2/ContentNames.h"

#include "Shared/IO/PakFile.h"

namespace Zelk2
{
	bool IsSafeContentName(Haxel::Containers::StringView name) noexcept
	{
		if (name.empty()) {
			return true;
		}
		// "C:" makes a path absolute where drive letters exist; no content name needs one.
		if (name.size() >= 2 && name[1] == ':') {
			return false;
		}
		return Haxel::IO::PakFile::IsSafeRelativePath(name);
	}
}
