// Textured meshes of several commands in one draw: each vertex names its instance in aMeshIndex.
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

LOCATION(0) in vec2 aPosition;
LOCATION(1) in vec2 aTexCoords;
LOCATION(2) in uint aMeshIndex;

LOCATION(0) out vec2 vTexCoords;
LOCATION(1) out vec4 vColor;

void main()
{
	Instance instance = instances[aMeshIndex];
	vec4 position = vec4(aPosition * instance.spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * instance.modelMatrix * position;
	vTexCoords = vec2(aTexCoords.x * instance.texRect.x + instance.texRect.y, aTexCoords.y * instance.texRect.z + instance.texRect.w);
	vColor = instance.color;
}
