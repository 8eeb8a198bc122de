// The mean of four samples one uPixelOffset apart: the texel at the fragment and its neighbours to
// the right, below and diagonally.

// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec2 uPixelOffset;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vTexCoords;
layout(location = 0) out vec4 fragColor;

void main()
{
	vec4 sum = texture(uTexture, vTexCoords);
	sum += texture(uTexture, vTexCoords + vec2(0.0, uPixelOffset.y));
	sum += texture(uTexture, vTexCoords + vec2(uPixelOffset.x, 0.0));
	sum += texture(uTexture, vTexCoords + uPixelOffset);
	fragColor = sum * 0.25;
}
