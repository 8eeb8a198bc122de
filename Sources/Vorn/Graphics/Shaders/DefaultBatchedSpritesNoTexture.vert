// Untextured sprites drawn as instances: six vertices (two triangles) per instance, the instance
// being the vertex index divided by six.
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

LOCATION(0) out vec4 vColor;

void main()
{
	Instance instance = instances[VERTEX_ID / 6];
	vec2 corner = vec2(1.0 - float(((VERTEX_ID + 2) / 3) % 2), 1.0 - float(((VERTEX_ID + 1) / 3) % 2));
	vec4 position = vec4(corner * instance.spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * instance.modelMatrix * position;
	vColor = instance.color;
}
