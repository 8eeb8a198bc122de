// Clean-edge scaling to any size, which never makes a colour of its own: every fragment takes the
// colour of one source pixel. A corner of a source pixel is cut off where the two pixels beside it
// are alike, both differ from it, and the pixel itself belongs to an area (one of its neighbours on
// the other sides is alike) rather than being a lone dot or part of a checkerboard. The cut runs
// at 45 degrees, or as a shallow or steep line of slope 1:2 where the edge goes on straight beyond
// one of the two; the cut-off part takes the colour of the pixel beside the corner.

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

void main()
{
	vec2 position = vUV * vTexSize;
	vec2 pixel = floor(position);
	vec2 local = position - pixel;
	vec3 e = sourcePixel(pixel);
	vec3 colour = e;
	for (int k = 0; k < 4; k++) {
		vec2 toward = vec2((k == 1 || k == 3) ? 1.0 : -1.0, (k >= 2) ? 1.0 : -1.0);
		vec3 f = around(pixel, toward, vec2(1.0, 0.0));
		vec3 h = around(pixel, toward, vec2(0.0, 1.0));
		bool inArea = similar(e, around(pixel, toward, vec2(-1.0, 0.0))) || similar(e, around(pixel, toward, vec2(0.0, -1.0)));
		if (!similar(f, h) || similar(e, f) || similar(e, h) || !inArea) {
			continue;
		}
		vec3 beyondH = around(pixel, toward, vec2(-1.0, 1.0));
		vec3 beyondF = around(pixel, toward, vec2(1.0, -1.0));
		bool shallow = similar(h, beyondH) && !similar(e, beyondH);
		bool steep = similar(f, beyondF) && !similar(e, beyondF);
		vec2 scale = vec2((shallow && !steep) ? 0.5 : 1.0, (steep && !shallow) ? 0.5 : 1.0);
		vec2 fromCorner = (toward + 1.0) * 0.5 * (1.0 - local) + (1.0 - toward) * 0.5 * local;
		if (dot(fromCorner, scale) < 0.5) {
			colour = f;
			break;
		}
	}
	fragColor = vec4(colour, 1.0);
}
