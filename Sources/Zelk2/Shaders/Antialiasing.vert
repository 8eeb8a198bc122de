// The finished frame drawn to the window through bicubic resampling. texRect.xy is the size of the source's
// pixel grid (the render size, or the texture's own size), spriteSize the size drawn.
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
LOCATION(1) out vec2 vTexSize;

void main()
{
	vec2 corner = vec2(1.0 - float(VERTEX_ID >> 1), float(VERTEX_ID % 2));
	vec4 position = vec4(corner * spriteSize, 0.0, 1.0);

	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * position;
	vUV = corner;
	vTexSize = texRect.xy;
}
