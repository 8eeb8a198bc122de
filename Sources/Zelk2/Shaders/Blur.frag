// One direction of a separable Gaussian blur: nine taps in five samples. Each sample off the centre
// lies between two texels, where linear filtering weighs the pair as the Gaussian would, so the
// texture must be sampled with linear filtering. uPixelOffset is one pixel in texture coordinates,
// uDirection (1, 0) or (0, 1).
#ifdef VULKAN
	#define LOCATION(n) layout(location = n)
	#define SAMPLER(n) layout(set = 0, binding = n)
layout(std140, set = 0, binding = 0) uniform LooseUniforms
{
	mat4 uProjectionMatrix;
	mat4 uViewMatrix;
	vec2 uPixelOffset;
	vec2 uDirection;
};
#else
	#define LOCATION(n)
	#define SAMPLER(n)
uniform vec2 uPixelOffset;
uniform vec2 uDirection;
#endif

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
