// A sprite frozen in ice. The colour carries the effect's parameters: xy is one texel of the
// texture, a the progress of the freezing from 0 to 1.

SAMPLER(2) uniform sampler2D uTexture;
#ifdef USE_PALETTE
SAMPLER(3) uniform sampler2D uTexturePalette;
#endif

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
#ifdef USE_PALETTE
LOCATION(2) in float vPalOffset;
#endif
layout(location = 0) out vec4 fragColor;

vec4 spriteTexel(vec2 uv)
{
	vec4 texel = texture(uTexture, uv);
#ifdef USE_PALETTE
	// The red channel is an 8-bit index into the palette row that the offset chooses; the
	// 256 x 256 palette texture holds 256 rows of 256 colours, so an index past a row's end
	// continues in the next row.
	float index = floor(vPalOffset + 0.5) + floor(texel.r * 255.0 + 0.5);
	vec2 entry = vec2((mod(index, 256.0) + 0.5) / 256.0, (floor(index / 256.0) + 0.5) / 256.0);
	vec4 colour = textureLod(uTexturePalette, entry, 0.0);
	texel = vec4(colour.rgb, colour.a * texel.a);
#endif
	return texel;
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
	// The sprite's shading kept but its colours turned to ice, and a frosty rim around it, both
	// growing with the progress.
	vec4 texel = spriteTexel(vTexCoords);
	float progress = clamp(vColor.a, 0.0, 1.0);
	float grey = dot(texel.rgb, vec3(0.299, 0.587, 0.114));
	vec3 ice = min(vec3(0.45, 0.75, 1.0) * (0.35 + 0.9 * grey), vec3(1.0));
	vec3 frozen = mix(texel.rgb, ice, progress);
	float rim = neighbourCoverage(vTexCoords, vColor.xy) * progress * 0.6 * (1.0 - texel.a);
	float alpha = texel.a + rim;
	vec3 rgb = (frozen * texel.a + vec3(0.8, 0.92, 1.0) * rim) / max(alpha, 1.0 / 255.0);
	fragColor = vec4(rgb, alpha);
}
