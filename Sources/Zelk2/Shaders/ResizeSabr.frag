// SABR-style scaling to any size: the corner edges are found as in xBR, comparing the colour
// changes along the two diagonals of the 4 x 4 pixels around each corner of the source pixel, and
// told apart as 45-degree, shallow (30) or steep (60 degree) lines from the pixels beyond. Each
// fragment then blends with the colour beyond every edge that passes near it, over a soft border
// one output pixel wide, so that diagonal edges come out smooth and straight edges stay sharp.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec2 vTexSize;
layout(location = 0) out vec4 fragColor;

// The colour of the source's pixel `pixel` (whole numbers on the grid of vTexSize), read at its centre.
vec3 sourcePixel(vec2 pixel)
{
	return texture(uTexture, (pixel + 0.5) / vTexSize).rgb;
}

// How far apart two colours look: their difference in luma and chroma, luma weighing most.
float colourDistance(vec3 a, vec3 b)
{
	vec3 d = a - b;
	float y = dot(d, vec3(0.299, 0.587, 0.114));
	float u = dot(d, vec3(-0.169, -0.331, 0.5));
	float v = dot(d, vec3(0.5, -0.419, -0.081));
	return abs(y) * 2.0 + abs(u) + abs(v);
}

bool similar(vec3 a, vec3 b)
{
	return colourDistance(a, b) < 0.1;
}

// The colour of the pixel at `offset` from `pixel`, the offset turned toward the corner `toward`
// (components -1 or +1), so that every corner is looked at as the bottom-right one.
vec3 around(vec2 pixel, vec2 toward, vec2 offset)
{
	return sourcePixel(pixel + offset * toward);
}

// Whether an edge runs between the two pixels beside the corner `toward` of `pixel` (cutting the
// corner off), and its shape: x is 1 for a cut, y 1 for a shallow and z 1 for a steep line (both
// 0: 45 degrees), w 1 when the cut is dominant. The decision compares how much the colours change
// along the two diagonals of the 4 x 4 pixels around the corner: the edge runs along the diagonal
// with less change.
vec4 cornerEdge(vec2 pixel, vec2 toward)
{
	vec3 e = around(pixel, toward, vec2(0.0, 0.0));
	vec3 f = around(pixel, toward, vec2(1.0, 0.0));
	vec3 h = around(pixel, toward, vec2(0.0, 1.0));
	vec3 i = around(pixel, toward, vec2(1.0, 1.0));
	// Along the diagonal from the centre to the corner's far pixel...
	float across = colourDistance(e, i) * 4.0
		+ colourDistance(around(pixel, toward, vec2(-1.0, 0.0)), h) + colourDistance(around(pixel, toward, vec2(0.0, -1.0)), f)
		+ colourDistance(f, around(pixel, toward, vec2(2.0, 1.0))) + colourDistance(h, around(pixel, toward, vec2(1.0, 2.0)));
	// ... and along the other one, between the two pixels beside the corner.
	float along = colourDistance(f, h) * 4.0
		+ colourDistance(e, around(pixel, toward, vec2(-1.0, 1.0))) + colourDistance(around(pixel, toward, vec2(1.0, -1.0)), e)
		+ colourDistance(around(pixel, toward, vec2(2.0, 0.0)), i) + colourDistance(i, around(pixel, toward, vec2(0.0, 2.0)));
	if (!(along < across) || similar(e, f) || similar(e, h)) {
		return vec4(0.0);
	}
	vec3 beyondH = around(pixel, toward, vec2(-1.0, 1.0));
	vec3 beyondF = around(pixel, toward, vec2(1.0, -1.0));
	float shallow = (similar(h, beyondH) && !similar(e, beyondH) ? 1.0 : 0.0);
	float steep = (similar(f, beyondF) && !similar(e, beyondF) ? 1.0 : 0.0);
	if (shallow > 0.0 && steep > 0.0) {
		shallow = 0.0;
		steep = 0.0;
	}
	return vec4(1.0, shallow, steep, (along * 3.6 < across ? 1.0 : 0.0));
}

// How far inside the cut-off region a point is: positive inside. `fromCorner` is the point's
// distance from the corner along x and y in pixels; the edge crosses the pixel's two sides half a
// pixel from the corner at 45 degrees, or runs twice as long along the shallow or steep side.
float insideCut(vec2 fromCorner, vec4 edge)
{
	float scaleX = (edge.y > 0.0 ? 0.5 : 1.0);
	float scaleY = (edge.z > 0.0 ? 0.5 : 1.0);
	return 0.5 - (fromCorner.x * scaleX + fromCorner.y * scaleY);
}

// The colour the cut-off region takes: of the two pixels beside the corner, the one closer to the centre.
vec3 cutColour(vec2 pixel, vec2 toward)
{
	vec3 e = around(pixel, toward, vec2(0.0, 0.0));
	vec3 f = around(pixel, toward, vec2(1.0, 0.0));
	vec3 h = around(pixel, toward, vec2(0.0, 1.0));
	return (colourDistance(e, f) <= colourDistance(e, h) ? f : h);
}

void main()
{
	vec2 position = vUV * vTexSize;
	vec2 pixel = floor(position);
	vec2 local = position - pixel;
	// Source pixels per output pixel: the width of the soft border.
	float border = max(max(fwidth(position.x), fwidth(position.y)), 1.0e-3);
	vec3 colour = sourcePixel(pixel);
	for (int k = 0; k < 4; k++) {
		vec2 toward = vec2((k == 1 || k == 3) ? 1.0 : -1.0, (k >= 2) ? 1.0 : -1.0);
		vec4 edge = cornerEdge(pixel, toward);
		if (edge.x > 0.0) {
			vec2 fromCorner = (toward + 1.0) * 0.5 * (1.0 - local) + (1.0 - toward) * 0.5 * local;
			float coverage = clamp(insideCut(fromCorner, edge) / border + 0.5, 0.0, 1.0);
			colour = mix(colour, cutColour(pixel, toward), coverage);
		}
	}
	fragColor = vec4(colour, 1.0);
}
