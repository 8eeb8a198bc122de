// A four-shade green monochrome screen: each source pixel's luma is quantised to four shades with
// 4 x 4 ordered dithering, so that the pattern repeats every four source pixels both ways and a
// luma between two shades becomes a mix of exactly those two.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec2 vTexSize;
layout(location = 0) out vec4 fragColor;

// The colour of the source's pixel `pixel` (whole numbers on the grid of vTexSize), read at its centre.
vec3 sourcePixel(vec2 pixel)
{
	return texture(uTexture, (pixel + 0.5) / vTexSize).rgb;
}

// Thresholds of 4 x 4 ordered dithering, in sixteenths.
const float DitherThresholds[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);

// From the darkest shade to the lightest.
const vec3 Shades[4] = vec3[4](vec3(0.059, 0.220, 0.059), vec3(0.188, 0.384, 0.188), vec3(0.545, 0.675, 0.059), vec3(0.608, 0.737, 0.059));

void main()
{
	vec2 pixel = floor(vUV * vTexSize);
	float luma = dot(sourcePixel(pixel), vec3(0.299, 0.587, 0.114));
	int x = int(mod(pixel.x, 4.0));
	int y = int(mod(pixel.y, 4.0));
	float threshold = (DitherThresholds[y * 4 + x] + 0.5) / 16.0;
	int shade = int(clamp(floor(luma * 3.0 + threshold), 0.0, 3.0));
	fragColor = vec4(Shades[shade], 1.0);
}
