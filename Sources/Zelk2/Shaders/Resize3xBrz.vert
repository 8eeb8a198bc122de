// The finished frame drawn to the window through 3xBRZ scaling. texRect.xy is the size of the source's
// pixel grid (the render size, or the texture's own size), spriteSize the size drawn.
#ifdef VULKAN
	#define VERTEX_ID gl_VertexIndex
	#define LOCATION(n) layout(location = n)
	#define BINDING(n) layout(std140, set = 0, binding = n)
layout(std140, set = 0, binding = 0) uniform LooseUniforms
{
	mat4 uProjectionMatrix;
	mat4 uViewMatrix;
};
#else
	#define VERTEX_ID gl_VertexID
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

LOCATION(0) out vec2 vUV;
LOCATION(1) out vec2 vTexSize;

void main()
{
	vec2 corner = vec2(1.0 - float(VERTEX_ID >> 1), float(VERTEX_ID % 2));
	vec4 position = vec4(corner * spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * position;
	vUV = corner;
	vTexSize = texRect.xy;
}
