#include <dlfcn.h>

/* Loaded before the program, so that the driver it opens later is this one, never unloaded. */
__attribute__((constructor)) static void keepGlDriverLoaded(void)
{
	(void)dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
}
