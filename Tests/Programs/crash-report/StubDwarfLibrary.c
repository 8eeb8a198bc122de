/* Stands in for libdw with a single one of its functions, which never succeeds. */
#include <stddef.h>

void* dwfl_begin(const void* callbacks)
{
	(void)callbacks;
	return NULL;
}
