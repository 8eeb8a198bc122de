// HQ2x-style scaling: every source pixel becomes 2 x 2 output pixels. Each of them looks at the
// three source pixels beyond its corner, compared in YUV with the thresholds HQ2x is known for
// (48, 7 and 6 of 255 in Y, U and V). Where the two pixels beside the corner are alike and both
// differ from the centre, an edge crosses the corner diagonally and the corner is blended with them:
// half way when the diagonal pixel belongs to the same side (a filled area), lightly when it does
// not (a thin line). Every other corner keeps the centre's colour, so straight edges stay sharp.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec2 vTexSize;
layout(location = 0) out vec4 fragColor;

// The colour of the source's pixel `pixel` (whole numbers on the grid of vTexSize), read at its centre.
vec3 sourcePixel(vec2 pixel)
{
	return texture(uTexture, (pixel + 0.5) / vTexSize).rgb;
}

bool differ(vec3 a, vec3 b)
{
	vec3 d = a - b;
	float y = dot(d, vec3(0.299, 0.587, 0.114));
	float u = dot(d, vec3(-0.169, -0.331, 0.5));
	float v = dot(d, vec3(0.5, -0.419, -0.081));
	return abs(y) > 48.0 / 255.0 || abs(u) > 7.0 / 255.0 || abs(v) > 6.0 / 255.0;
}

void main()
{
	vec2 position = vUV * vTexSize;
	vec2 pixel = floor(position);
	// Toward the corner of the source pixel that this quarter of it touches.
	vec2 toward = step(0.5, position - pixel) * 2.0 - 1.0;
	vec3 centre = sourcePixel(pixel);
	vec3 side = sourcePixel(pixel + vec2(toward.x, 0.0));
	vec3 vertical = sourcePixel(pixel + vec2(0.0, toward.y));
	vec3 diagonal = sourcePixel(pixel + toward);

	vec3 colour = centre;
	if (!differ(side, vertical) && differ(centre, side) && differ(centre, vertical)) {
		colour = (differ(diagonal, side) ? (centre * 6.0 + side + vertical) / 8.0 : (centre * 2.0 + side + vertical) / 4.0);
	}
	fragColor = vec4(colour, 1.0);
}
