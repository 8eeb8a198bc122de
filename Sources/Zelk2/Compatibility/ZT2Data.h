#pragma once

#include "Shared/Containers/StringView.h"
#include "Shared/IO/PakWriter.h"
#include "Zelk2/Compatibility/ZT2Version.h"

namespace Zelk2::Compatibility
{
	/**
		The legacy data library ("Data.qzd"), whose menu pictures and cinematics' sound-effect lists
		the conversion writes into the cache's pak. Not read yet: Open() finds nothing to convert, so
		the conversion goes on without these files, as it does when the library is missing.
	*/
	class ZT2Data
	{
	public:
		/** Reads the library at `path`; false when there is nothing to convert. */
		bool Open(Haxel::Containers::StringView path);
		/** Writes the known items into `pak` for the detected edition. */
		void Convert(Haxel::IO::PakWriter& pak, ZT2Version version);
	};
}
