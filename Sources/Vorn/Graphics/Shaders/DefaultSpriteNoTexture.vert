// One untextured sprite: a four-vertex strip built from the vertex index, spriteSize wide and
// high, its top left corner on the model origin.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
LOOSE_UNIFORMS_END

BINDING(1) uniform InstanceBlock
{
	mat4 modelMatrix;
	vec4 color;
	vec2 spriteSize;
};

LOCATION(0) out vec4 vColor;

void main()
{
	vec2 corner = vec2(1.0 - float(VERTEX_ID >> 1), float(VERTEX_ID % 2));
	vec4 position = vec4(corner * spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * position;
	vColor = color;
}
