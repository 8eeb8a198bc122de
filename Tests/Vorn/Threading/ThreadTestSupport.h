#pragma once

// What the thread tests read of the kernel's view of this process's threads.

#include <Support/TestSupport.h>

#include <string>
#include <sys/types.h>

namespace ThreadTesting
{
	/** One file of a thread of this process ("comm", "stat", ...), without its final newline. */
	inline std::string taskFile(pid_t tid, const char* name)
	{
		std::string text = Testing::ReadFile("/proc/self/task/" + std::to_string(tid) + "/" + name);
		if (!text.empty() && text.back() == '\n') {
			text.pop_back();
		}
		return text;
	}
}
