// One direction of a separable Gaussian blur: nine taps in five samples. Each sample off the centre
// lies between two texels, where linear filtering weighs the pair as the Gaussian would, so the
// texture must be sampled with linear filtering. uPixelOffset is one pixel in texture coordinates,
// uDirection (1, 0) or (0, 1).

// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec2 uPixelOffset;
	LOOSE_UNIFORM vec2 uDirection;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vTexCoords;
layout(location = 0) out vec4 fragColor;

void main()
{
	vec2 pixel = uPixelOffset * uDirection;
	vec2 near = pixel * 1.3846153846;
	vec2 far = pixel * 3.2307692308;
	vec4 sum = texture(uTexture, vTexCoords) * 0.2270270270;
	sum += (texture(uTexture, vTexCoords + near) + texture(uTexture, vTexCoords - near)) * 0.3162162162;
	sum += (texture(uTexture, vTexCoords + far) + texture(uTexture, vTexCoords - far)) * 0.0702702703;
	fragColor = sum;
}
