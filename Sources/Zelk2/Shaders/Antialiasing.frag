// The antialias stage: the picture resampled with a Catmull-Rom cubic from the 4 x 4 texels around
// each fragment, which keeps its sharpness better than linear filtering when it is drawn at a size
// a little off its own. vTexSize is the texture's size in texels.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec2 vTexSize;
layout(location = 0) out vec4 fragColor;

// The colour of the source's pixel `pixel` (whole numbers on the grid of vTexSize), read at its centre.
vec3 sourcePixel(vec2 pixel)
{
	return texture(uTexture, (pixel + 0.5) / vTexSize).rgb;
}

// The weights of the four texels around a position `t` of the way from the second to the third.
vec4 cubicWeights(float t)
{
	float t2 = t * t;
	float t3 = t2 * t;
	return vec4(-0.5 * t3 + t2 - 0.5 * t, 1.5 * t3 - 2.5 * t2 + 1.0, -1.5 * t3 + 2.0 * t2 + 0.5 * t, 0.5 * t3 - 0.5 * t2);
}

void main()
{
	vec2 position = vUV * vTexSize - 0.5;
	vec2 base = floor(position);
	vec4 weightsX = cubicWeights(position.x - base.x);
	vec4 weightsY = cubicWeights(position.y - base.y);
	vec4 sum = vec4(0.0);
	for (int y = 0; y < 4; y++) {
		vec4 row = vec4(0.0);
		for (int x = 0; x < 4; x++) {
			row += texture(uTexture, (base + vec2(float(x - 1), float(y - 1)) + 0.5) / vTexSize) * weightsX[x];
		}
		sum += row * weightsY[y];
	}
	fragColor = clamp(sum, 0.0, 1.0);
}
