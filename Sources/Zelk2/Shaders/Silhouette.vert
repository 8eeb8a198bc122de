// The actors in front of which x-ray tile layers lie, as quads: every vertex carries its position,
// its texture coordinates and, in aColor, the sprite's palette offset (x) and alpha (w).
#ifdef VULKAN
	#define LOCATION(n) layout(location = n)
	#define BINDING(n) layout(std140, set = 0, binding = n)
layout(std140, set = 0, binding = 0) uniform LooseUniforms
{
	mat4 uProjectionMatrix;
	mat4 uViewMatrix;
};
#else
	#define LOCATION(n)
	#define BINDING(n) layout(std140)
uniform mat4 uProjectionMatrix;
uniform mat4 uViewMatrix;
#endif

BINDING(1) uniform InstanceBlock
{
	mat4 modelMatrix;
	vec4 color;
	vec4 texRect;
	vec2 spriteSize;
	float palOffset;
};

LOCATION(0) in vec2 aPosition;
LOCATION(1) in vec2 aTexCoords;
LOCATION(2) in vec4 aColor;

LOCATION(0) out vec2 vTexCoords;
LOCATION(1) out vec4 vColor;

void main()
{
	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * vec4(aPosition, 0.0, 1.0);
	vTexCoords = aTexCoords;
	vColor = aColor;
}
