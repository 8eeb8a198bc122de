/*
 * Answers both questions from environment variables alone; CI is compared exactly, so "TRUE" does
 * not count.
 */
#include "TestRequirements.h"

#include <cstdlib>
#include <cstring>

namespace Testing
{
	bool InContinuousIntegration()
	{
		const char* value = std::getenv("CI");
		return value != nullptr && (std::strcmp(value, "true") == 0 || std::strcmp(value, "1") == 0);
	}

	bool HasDisplay()
	{
		return std::getenv("DISPLAY") != nullptr;
	}
}
