// A palette-indexed sprite with an outline; the colour carries the texel size and the outline's alpha, many instances in one draw (six vertices each).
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

LOCATION(0) out vec2 vTexCoords;
LOCATION(1) out vec4 vColor;
LOCATION(2) out float vPalOffset;

void main()
{
	Instance instance = instances[VERTEX_ID / 6];
	vec2 corner = vec2(1.0 - float(((VERTEX_ID + 2) / 3) % 2), 1.0 - float(((VERTEX_ID + 1) / 3) % 2));
	vec4 position = vec4(corner * instance.spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * instance.modelMatrix * position;
	vTexCoords = vec2(corner.x * instance.texRect.x + instance.texRect.y, corner.y * instance.texRect.z + instance.texRect.w);
	vColor = instance.color;
	vPalOffset = instance.palOffset;
}
