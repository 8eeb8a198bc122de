// The texel mixed with the instance colour by 0.45, keeping the texel's coverage.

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

void main()
{
	vec4 texel = spriteTexel(vTexCoords);
	fragColor = vec4(mix(texel.rgb, vColor.rgb, 0.45), texel.a * vColor.a);
}
