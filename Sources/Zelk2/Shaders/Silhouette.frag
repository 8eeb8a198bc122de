// Coverage only: the sprite's alpha (its palette colour's alpha with USE_PALETTE) times the
// vertex alpha, in the alpha channel of a black fragment, drawn with (one, one minus source alpha)
// so that overlapping sprites add up to their union.

SAMPLER(2) uniform sampler2D uTexture;
#ifdef USE_PALETTE
SAMPLER(3) uniform sampler2D uTexturePalette;
#endif

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

void main()
{
	vec4 texel = texture(uTexture, vTexCoords);
	float coverage = texel.a;
#ifdef USE_PALETTE
	float index = floor(vColor.x + 0.5) + floor(texel.r * 255.0 + 0.5);
	vec2 entry = vec2((mod(index, 256.0) + 0.5) / 256.0, (floor(index / 256.0) + 0.5) / 256.0);
	coverage *= textureLod(uTexturePalette, entry, 0.0).a;
#endif
	fragColor = vec4(0.0, 0.0, 0.0, coverage * vColor.w);
}
