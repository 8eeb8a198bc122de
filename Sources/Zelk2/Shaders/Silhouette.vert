// The actors in front of which x-ray tile layers lie, as quads: every vertex carries its position,
// its texture coordinates and, in aColor, the sprite's palette offset (x) and alpha (w).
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
