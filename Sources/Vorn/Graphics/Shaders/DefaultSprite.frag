// The texel times the instance colour.
#ifdef VULKAN
	#define LOCATION(n) layout(location = n)
layout(set = 0, binding = 2) uniform sampler2D uTexture;
#else
	#define LOCATION(n)
uniform sampler2D uTexture;
#endif

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

void main()
{
	fragColor = texture(uTexture, vTexCoords) * vColor;
}
