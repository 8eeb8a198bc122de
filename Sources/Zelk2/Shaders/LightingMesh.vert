// Point and ring lights as meshes that add up in the light map. Every vertex carries its position,
// the light's near radius and ring radius in units of its far radius (aTexCoords), and its
// intensity, its brightness and the vertex's place relative to the light's centre in units of the
// far radius (aColor).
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

LOCATION(0) out vec2 vRadii;
LOCATION(1) out vec4 vLight;

void main()
{
	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * vec4(aPosition, 0.0, 1.0);
	vRadii = aTexCoords;
	vLight = aColor;
}
