#pragma once

namespace Vorn::Implementation
{
	/**
		True when `handler` does not override the virtual `hook`, i.e. calling it would reach the same
		function as calling it on `defaults`, an instance with every default in place. Callers skip
		calling hooks whose default does nothing. On compilers other than GCC it answers false, so
		the hook is simply called.
	*/
	template<class Interface, class R, class... Args>
	bool IsDefaultHook(Interface* handler, Interface& defaults, R (Interface::*hook)(Args...)) noexcept
	{
#if defined(__GNUC__) && !defined(__clang__)
		// GCC resolves a pointer to a virtual member bound to an object into the function that the
		// call would reach; comparing it with the same for a plain instance tells an override apart.
		using Function = R (*)(Interface*, Args...);
#	pragma GCC diagnostic push
#	pragma GCC diagnostic ignored "-Wpmf-conversions"
		const Function resolved = reinterpret_cast<Function>(handler->*hook);
		const Function fallback = reinterpret_cast<Function>(defaults.*hook);
#	pragma GCC diagnostic pop
		return resolved == fallback;
#else
		(void)handler;
		(void)defaults;
		(void)hook;
		return false;
#endif
	}
}
