// The lightning shield: a ring of scrolling texture around the player; texRect holds two texture offsets
// that move with time instead of a texture rectangle.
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

LOCATION(0) out vec2 vUV;
LOCATION(1) out vec4 vScroll;
LOCATION(2) out vec4 vColor;

void main()
{
	vec2 corner = vec2(1.0 - float(VERTEX_ID >> 1), float(VERTEX_ID % 2));
	vec4 position = vec4(corner * spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * position;
	vUV = corner;
	vScroll = texRect;
	vColor = color;
}
