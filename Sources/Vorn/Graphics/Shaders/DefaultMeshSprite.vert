// One textured mesh: vertex positions in units of spriteSize, texture coordinates mapped through texRect.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
LOOSE_UNIFORMS_END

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
