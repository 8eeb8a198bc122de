// Untextured meshes of several commands in one draw: each vertex names its instance in aMeshIndex.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
LOOSE_UNIFORMS_END

#ifndef BATCH_SIZE
	#define BATCH_SIZE (682) // 64 KiB of 96-byte instances
#endif

struct Instance
{
	mat4 modelMatrix;
	vec4 color;
	vec2 spriteSize;
};

BINDING(1) uniform InstancesBlock
{
	Instance instances[BATCH_SIZE];
};

LOCATION(0) in vec2 aPosition;
LOCATION(1) in uint aMeshIndex;

LOCATION(0) out vec4 vColor;

void main()
{
	Instance instance = instances[aMeshIndex];
	vec4 position = vec4(aPosition * instance.spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * instance.modelMatrix * position;
	vColor = instance.color;
}
