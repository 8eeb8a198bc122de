// A palette-indexed sprite with a white outline around it. The colour carries the effect's
// parameters: xy is one texel of the texture (the outline's width), a the outline's alpha.

SAMPLER(2) uniform sampler2D uTexture;
SAMPLER(3) uniform sampler2D uTexturePalette;

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
LOCATION(2) in float vPalOffset;
layout(location = 0) out vec4 fragColor;

vec4 spriteTexel(vec2 uv)
{
	vec4 texel = texture(uTexture, uv);
	// The red channel is an 8-bit index into the palette row that the offset chooses; the
	// 256 x 256 palette texture holds 256 rows of 256 colours, so an index past a row's end
	// continues in the next row.
	float index = floor(vPalOffset + 0.5) + floor(texel.r * 255.0 + 0.5);
	vec2 entry = vec2((mod(index, 256.0) + 0.5) / 256.0, (floor(index / 256.0) + 0.5) / 256.0);
	vec4 colour = textureLod(uTexturePalette, entry, 0.0);
	return vec4(colour.rgb, colour.a * texel.a);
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
