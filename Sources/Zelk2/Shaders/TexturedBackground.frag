// A background tile layer spread over the view as a floor and a ceiling in perspective, meeting at
// a horizon across the view's middle where they fade into the horizon colour. The texture repeats;
// uShift scrolls it (in texels), uViewSize is the view in pixels. At the view's top and bottom
// edges one texel covers about one pixel.

// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec2 uViewSize;
	LOOSE_UNIFORM vec2 uCameraPos;
	LOOSE_UNIFORM vec2 uShift;
	LOOSE_UNIFORM vec4 uHorizonColor;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vTexCoords;
layout(location = 0) out vec4 fragColor;

#ifdef DITHER
// Thresholds of 4 x 4 ordered dithering, in sixteenths.
const float DitherThresholds[16] = float[16](0.0, 8.0, 2.0, 10.0, 12.0, 4.0, 14.0, 6.0, 3.0, 11.0, 1.0, 9.0, 15.0, 7.0, 13.0, 5.0);
#endif

// How much of the texture shows (the rest is the horizon colour): with DITHER every pixel is one or
// the other, in a 4 x 4 pattern whose share of texture pixels follows `fade`.
float textureShare(float fade)
{
#ifdef DITHER
	int x = int(mod(gl_FragCoord.x, 4.0));
	int y = int(mod(gl_FragCoord.y, 4.0));
	return step((DitherThresholds[y * 4 + x] + 0.5) / 16.0, fade);
#else
	return fade;
#endif
}

// Sparse stars in what shows of the horizon colour, when the horizon colour's fourth component is
// above 0; they move a little with the camera.
vec3 withStars(vec3 colour, vec2 pixel, float share)
{
	vec2 cell = floor(pixel + uCameraPos * 0.05);
	float star = step(0.997, fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453));
	float shown = (uHorizonColor.w > 0.0 ? 1.0 : 0.0) * (1.0 - share);
	return min(colour + vec3(star * shown), vec3(1.0));
}

void main()
{
	vec2 pixel = vTexCoords * uViewSize;
	vec2 fromCentre = pixel - uViewSize * 0.5;
	float halfHeight = max(uViewSize.y * 0.5, 1.0);
	// -1 at the top edge, 0 on the horizon, 1 at the bottom edge; a row seen closer to the horizon
	// shows a point of the plane that much farther away.
	float row = fromCentre.y / halfHeight;
	float depth = 1.0 / max(abs(row), 0.01);
	vec2 plane = vec2(fromCentre.x * depth, halfHeight * depth * sign(row));
	vec3 texel = texture(uTexture, (plane + uShift) / vec2(textureSize(uTexture, 0))).rgb;

	float share = textureShare(smoothstep(0.0, 0.5, abs(row)));
	fragColor = vec4(withStars(mix(uHorizonColor.rgb, texel, share), pixel, share), 1.0);
}
