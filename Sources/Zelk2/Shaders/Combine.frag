// The scene lit by the light map and blended with its blurred copies (see compose()).
// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec4 uAmbientColor;
	LOOSE_UNIFORM float uTime;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;
SAMPLER(3) uniform sampler2D uTextureLighting;
SAMPLER(4) uniform sampler2D uTextureBlurHalf;
SAMPLER(5) uniform sampler2D uTextureBlurQuarter;

LOCATION(0) in vec2 vTexCoords;
layout(location = 0) out vec4 fragColor;

// A pseudo-random pair in -1 .. 1 for a position.
vec2 jitter(vec2 p)
{
	return fract(sin(vec2(dot(p, vec2(12.9898, 78.233)), dot(p, vec2(39.3468, 11.1351)))) * 43758.5453) * 2.0 - 1.0;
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
	vec2 at = clamp(uv + jitter(uv + fract(uTime * 0.01)) * 1.4 * lightTexel, 0.0, 1.0);
	vec4 light = texture(uTextureLighting, at);

	vec3 blurred = (texture(uTextureBlurHalf, uv).rgb + texture(uTextureBlurQuarter, uv).rgb) * 0.5;
	float grey = dot(blurred, vec3(0.299, 0.587, 0.114));
	vec3 lit = scene * (1.0 + light.g) + max(light.g - 0.7, 0.0);
	float blurAmount = clamp((1.0 - light.r) / sqrt(max(uAmbientColor.w, 0.35)), 0.0, 1.0);
	return mix(mix(lit, vec3(grey), blurAmount), uAmbientColor.rgb, 1.0 - light.r);
}

void main()
{
	fragColor = vec4(compose(texture(uTexture, vTexCoords).rgb, vTexCoords), 1.0);
}
