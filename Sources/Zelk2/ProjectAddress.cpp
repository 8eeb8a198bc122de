/*
 * Hands out the address set at run time when it is not empty, otherwise the build's. One mutex
 * guards both functions, and the caller gets a string of its own, which a later change does not
 * touch.
 */
#include "Zelk2/ProjectAddress.h"

#include <mutex>

#ifndef ZELK2_PROJECT_ADDRESS
#define ZELK2_PROJECT_ADDRESS ""
#endif

namespace Zelk2
{
	namespace
	{
		std::mutex& addressLock()
		{
			static std::mutex lock;
			return lock;
		}
		Haxel::Containers::String& replacedAddress()
		{
			static Haxel::Containers::String address;
			return address;
		}
	}

	Haxel::Containers::String GetProjectAddress()
	{
		std::lock_guard<std::mutex> guard(addressLock());
		const Haxel::Containers::String& replaced = replacedAddress();
		return (replaced.empty() ? Haxel::Containers::String(ZELK2_PROJECT_ADDRESS) : replaced);
	}

	void SetProjectAddress(Haxel::Containers::StringView address)
	{
		std::lock_guard<std::mutex> guard(addressLock());
		replacedAddress() = address;
	}
}
