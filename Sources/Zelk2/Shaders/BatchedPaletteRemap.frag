// A palette-indexed texel looked up in its palette row, times the instance colour.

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

void main()
{
	fragColor = spriteTexel(vTexCoords) * vColor;
}
