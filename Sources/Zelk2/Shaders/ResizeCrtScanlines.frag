// CRT scanlines: every third pixel row of the source becomes a quarter of the sum of itself and the
// row after it (a darker line), and the other rows get 10 % more luma, computed in YIQ so that the
// colours keep their hue.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec2 vTexSize;
layout(location = 0) out vec4 fragColor;

// The colour of the source's pixel `pixel` (whole numbers on the grid of vTexSize), read at its centre.
vec3 sourcePixel(vec2 pixel)
{
	return texture(uTexture, (pixel + 0.5) / vTexSize).rgb;
}

void main()
{
	vec2 pixel = floor(vUV * vTexSize);
	vec3 colour = sourcePixel(pixel);
	if (mod(pixel.y, 3.0) > 1.5) {
		colour = (colour + sourcePixel(pixel + vec2(0.0, 1.0))) * 0.25;
	} else {
		vec3 yiq = vec3(dot(colour, vec3(0.299, 0.587, 0.114)), dot(colour, vec3(0.596, -0.274, -0.322)), dot(colour, vec3(0.211, -0.523, 0.312)));
		yiq.x *= 1.1;
		colour = vec3(dot(yiq, vec3(1.0, 0.956, 0.621)), dot(yiq, vec3(1.0, -0.272, -0.647)), dot(yiq, vec3(1.0, -1.106, 1.703)));
	}
	fragColor = vec4(clamp(colour, 0.0, 1.0), 1.0);
}
