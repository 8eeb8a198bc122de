// The mean of four samples one uPixelOffset apart: the texel at the fragment and its neighbours to
// the right, below and diagonally.
#ifdef VULKAN
	#define LOCATION(n) layout(location = n)
	#define SAMPLER(n) layout(set = 0, binding = n)
layout(std140, set = 0, binding = 0) uniform LooseUniforms
{
	mat4 uProjectionMatrix;
	mat4 uViewMatrix;
	vec2 uPixelOffset;
};
#else
	#define LOCATION(n)
	#define SAMPLER(n)
uniform vec2 uPixelOffset;
#endif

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
