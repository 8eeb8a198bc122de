// The sprite with a white outline around it. The colour carries the effect's parameters: xy
// is one texel of the texture (the outline's width), a the outline's alpha.

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

vec4 spriteTexel(vec2 uv)
{
	return texture(uTexture, uv);
}

// The highest coverage among the eight texels around uv, `texelStep` apart.
float neighbourCoverage(vec2 uv, vec2 texelStep)
{
	float coverage = 0.0;
	for (int y = -1; y <= 1; y++) {
		for (int x = -1; x <= 1; x++) {
			if (x != 0 || y != 0) {
				coverage = max(coverage, spriteTexel(uv + vec2(float(x), float(y)) * texelStep).a);
			}
		}
	}
	return coverage;
}

void main()
{
	// Where the sprite is not, a white outline as opaque as its most opaque neighbour (times the
	// outline's alpha); the sprite itself lies over it.
	vec4 texel = spriteTexel(vTexCoords);
	float outline = neighbourCoverage(vTexCoords, vColor.xy) * clamp(vColor.a, 0.0, 1.0) * (1.0 - texel.a);
	float alpha = texel.a + outline;
	vec3 rgb = (texel.rgb * texel.a + vec3(outline)) / max(alpha, 1.0 / 255.0);
	fragColor = vec4(rgb, alpha);
}
