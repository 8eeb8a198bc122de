// A CRT with an aperture grille, after Timothy Lottes' published CRT filter: beams along the
// scanlines in linear light and a mask of vertical red, green and blue stripes, one output pixel
// each, over the output.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec2 vTexSize;
layout(location = 0) out vec4 fragColor;

// The colour of the source's pixel `pixel` (whole numbers on the grid of vTexSize), read at its centre.
vec3 sourcePixel(vec2 pixel)
{
	return texture(uTexture, (pixel + 0.5) / vTexSize).rgb;
}

// The grille: the stripe's own channel is lit at 1.5, the other two dimmed to 0.5.
vec3 mask(vec2 fragment)
{
	int stripe = int(mod(fragment.x, 3.0));
	return vec3(stripe == 0 ? 1.5 : 0.5, stripe == 1 ? 1.5 : 0.5, stripe == 2 ? 1.5 : 0.5);
}

// The source's pixels lit as a CRT's beam would, in linear light: along a scanline each output
// pixel gathers the five nearest pixels with a Gaussian (sharpness -3), and across scanlines the
// three nearest lines with a steeper one (-8), so dark gaps open between the lines.
vec3 linearPixel(vec2 pixel)
{
	vec2 clamped = clamp(pixel, vec2(0.0), vTexSize - 1.0);
	return pow(sourcePixel(clamped), vec3(2.2));
}

vec3 scanline(vec2 position, float line)
{
	vec3 sum = vec3(0.0);
	float total = 0.0;
	for (int i = -2; i <= 2; i++) {
		float x = floor(position.x) + float(i);
		float weight = exp2(-3.0 * pow(x + 0.5 - position.x, 2.0));
		sum += linearPixel(vec2(x, line)) * weight;
		total += weight;
	}
	return sum / total;
}

vec3 beam(vec2 position)
{
	vec3 sum = vec3(0.0);
	for (int i = -1; i <= 1; i++) {
		float line = floor(position.y) + float(i);
		sum += scanline(position, line) * exp2(-8.0 * pow(line + 0.5 - position.y, 2.0));
	}
	return sum;
}

void main()
{
	vec2 position = vUV * vTexSize;
	vec3 colour = beam(position) * mask(floor(gl_FragCoord.xy));
	fragColor = vec4(pow(clamp(colour * 1.25, 0.0, 1.0), vec3(1.0 / 2.2)), 1.0);
}
