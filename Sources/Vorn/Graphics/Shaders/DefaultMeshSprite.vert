// One textured mesh: vertex positions in units of spriteSize, texture coordinates mapped through texRect.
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
};

LOCATION(0) in vec2 aPosition;
LOCATION(1) in vec2 aTexCoords;

LOCATION(0) out vec2 vTexCoords;
LOCATION(1) out vec4 vColor;

void main()
{
	vec4 position = vec4(aPosition * spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * position;
	vTexCoords = vec2(aTexCoords.x * texRect.x + texRect.y, aTexCoords.y * texRect.z + texRect.w);
	vColor = color;
}
