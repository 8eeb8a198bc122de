/*
 * Prints one notice, chosen at build time by ZELK2_RENDERER_VULKAN, and exits with success.
 */
#include <cstdio>

int main(int argc, char** argv)
{
	(void)argc;
	(void)argv;
#if defined(ZELK2_RENDERER_VULKAN)
	std::puts("Zelk² Solvane: the Vulkan renderer is not built yet");
#else
	std::puts("Zelk² Solvane: the program entry is not built yet");
#endif
	return 0;
}
