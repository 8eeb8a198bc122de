#pragma once

namespace Vorn
{
	/** Title and version of the program as shown by "--version" and in the log header. */
	inline constexpr const char ProgramTitle[] = "Zelk² Solvane";
	inline constexpr const char ProgramVersion[] = "3.9.0";
}
