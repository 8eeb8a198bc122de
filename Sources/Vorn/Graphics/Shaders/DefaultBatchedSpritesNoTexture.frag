// The instance colour alone.
#ifdef VULKAN
	#define LOCATION(n) layout(location = n)
#else
	#define LOCATION(n)
#endif

LOCATION(0) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

void main()
{
	fragColor = vColor;
}
