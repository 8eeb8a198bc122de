#include "Zelk2/Compatibility/ZT2Data.h"

namespace Zelk2::Compatibility
{
	bool ZT2Data::Open(Haxel::Containers::StringView)
	{
		return false;
	}

	void ZT2Data::Convert(Haxel::IO::PakWriter&, ZT2Version)
	{
	}
}
