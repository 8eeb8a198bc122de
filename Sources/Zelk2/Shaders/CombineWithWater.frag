// The scene composed as Combine does, with water below the water line, in high quality: uWaterLevel
// is the line's height as a share of the view from its top edge (below 0: all water, above 1:
// none). The surface line waves; under water the scene ripples sideways with the world's height
// (uCameraPos is the camera's centre in pixels) and is displaced by the scrolling noise texture,
// its colour channels drift slightly apart, a band just below the surface mirrors what lies above
// it, slanted rays of light fade with depth, and everything is tinted toward the water's colour,
// brightest just below the surface. A water line in the upper 40 % of the view darkens what lies
// above it.

// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec4 uAmbientColor;
	LOOSE_UNIFORM float uTime;
	LOOSE_UNIFORM vec2 uCameraPos;
	LOOSE_UNIFORM float uWaterLevel;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;
SAMPLER(3) uniform sampler2D uTextureLighting;
SAMPLER(4) uniform sampler2D uTextureBlurHalf;
SAMPLER(5) uniform sampler2D uTextureBlurQuarter;
SAMPLER(6) uniform sampler2D uTextureNoise;

LOCATION(0) in vec2 vTexCoords;
layout(location = 0) out vec4 fragColor;

// A pseudo-random pair in -1 .. 1 for the scene's texel under `uv` at the moment `uTime`: a hash of
// whole numbers, which every compiler computes alike (a hash of sines differs with each one's sine).
vec2 jitter(vec2 uv)
{
	uvec2 texel = uvec2(uv * vec2(textureSize(uTexture, 0)));
	uint h = texel.x * 0x8DA6B343u + texel.y * 0xD8163841u + floatBitsToUint(fract(uTime * 0.01)) * 0xCB1AB31Fu;
	h = (h ^ (h >> 16u)) * 0x7FEB352Du;
	h = (h ^ (h >> 15u)) * 0x846CA68Bu;
	h ^= h >> 16u;
	return vec2(float(h & 0xFFFFu), float(h >> 16u)) / 65535.0 * 2.0 - 1.0;
}

// The scene colour lit by the light map: its red channel is how much light reaches a place (the
// ambient level where no light shines), its green channel adds brightness. Where little light
// reaches, the picture fades into a grey copy of its blurred versions and then into the ambient
// colour.
vec3 compose(vec3 scene, vec2 uv)
{
	// The light map is read up to 1.4 of its own texels off the fragment, a little differently
	// every frame, so that its coarse resolution does not show as blocks.
	vec2 lightTexel = 1.0 / vec2(textureSize(uTextureLighting, 0));
	vec2 at = clamp(uv + jitter(uv) * 1.4 * lightTexel, 0.0, 1.0);
	vec4 light = texture(uTextureLighting, at);

	vec3 blurred = (texture(uTextureBlurHalf, uv).rgb + texture(uTextureBlurQuarter, uv).rgb) * 0.5;
	float grey = dot(blurred, vec3(0.299, 0.587, 0.114));
	vec3 lit = scene * (1.0 + light.g) + max(light.g - 0.7, 0.0);
	float blurAmount = clamp((1.0 - light.r) / sqrt(max(uAmbientColor.w, 0.35)), 0.0, 1.0);
	return mix(mix(lit, vec3(grey), blurAmount), uAmbientColor.rgb, 1.0 - light.r);
}

void main()
{
	vec2 uv = vTexCoords;
	float surface = uWaterLevel + 0.004 * sin(uv.x * 40.0 + uTime * 12.0);
	float below = step(surface, uv.y);
	float depth = max(uv.y - surface, 0.0);
	float worldY = uv.y + uCameraPos.y / float(textureSize(uTexture, 0).y);
	vec2 noise = texture(uTextureNoise, uv * 2.0 + vec2(uTime * 0.3, uTime * 0.2)).rg - 0.5;
	vec2 at = uv + below * (vec2(0.004 * sin(uTime * 16.0 + worldY * 20.0), 0.0) + noise * 0.01);

	vec2 spread = vec2(0.0015 * below, 0.0);
	vec3 scene = vec3(texture(uTexture, at + spread).r, texture(uTexture, at).g, texture(uTexture, at - spread).b);
	float band = below * (1.0 - smoothstep(0.0, 0.03, depth));
	vec3 mirrored = texture(uTexture, vec2(at.x, 2.0 * surface - uv.y)).rgb;
	vec3 colour = compose(mix(scene, mirrored, band * 0.5), uv);

	float rays = pow(max(sin((uv.x + uv.y * 0.35) * 28.0 + uTime * 1.5), 0.0), 8.0) * exp(-depth * 4.0) * 0.12;
	vec3 underwater = mix(colour, vec3(0.4, 0.6, 0.8), 0.4) + vec3(0.2 * exp(-depth * 50.0) + rays);
	vec3 above = colour * (1.0 - max(0.4 - uWaterLevel, 0.0));
	fragColor = vec4(mix(above, underwater, below), 1.0);
}
