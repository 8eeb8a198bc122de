// The fire shield: a ring of scrolling texture around the player; texRect holds two texture offsets
// that move with time instead of a texture rectangle, many instances in one draw.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
LOOSE_UNIFORMS_END

#ifndef BATCH_SIZE
	#define BATCH_SIZE (585) // 64 KiB of 112-byte instances
#endif

struct Instance
{
	mat4 modelMatrix;
	vec4 color;
	vec4 texRect;
	vec2 spriteSize;
	float palOffset;
};

BINDING(1) uniform InstancesBlock
{
	Instance instances[BATCH_SIZE];
};

LOCATION(0) out vec2 vUV;
LOCATION(1) out vec4 vScroll;
LOCATION(2) out vec4 vColor;

void main()
{
	Instance instance = instances[VERTEX_ID / 6];
	vec2 corner = vec2(1.0 - float(((VERTEX_ID + 2) / 3) % 2), 1.0 - float(((VERTEX_ID + 1) / 3) % 2));
	vec4 position = vec4(corner * instance.spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * instance.modelMatrix * position;
	vUV = corner;
	vScroll = instance.texRect;
	vColor = instance.color;
}
