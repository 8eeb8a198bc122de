// An x-ray tile: its current frame, or its mask frame where something lies behind it. The mask
// target (uTextureMask, the size of the view, uTargetSizeInv one over that size in pixels) holds in
// its alpha how much of the view is covered by what the layer hides. The result is premultiplied,
// for drawing with (one, one minus source alpha).

// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec2 uTargetSizeInv;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;
#ifdef USE_PALETTE
SAMPLER(3) uniform sampler2D uTexturePalette;
SAMPLER(4) uniform sampler2D uTextureMask;
#else
SAMPLER(3) uniform sampler2D uTextureMask;
#endif

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec2 vMaskCoords;
LOCATION(2) in vec2 vWeights;
LOCATION(3) in vec4 vColor;
#ifdef USE_PALETTE
LOCATION(4) in float vPalOffset;
#endif
layout(location = 0) out vec4 fragColor;

// The tile's texel; with USE_PALETTE the red channel is an 8-bit index into the palette row that
// the offset chooses (the 256 x 256 palette texture holds 256 rows of 256 colours, so an index past
// a row's end continues in the next row).
vec4 tileTexel(vec2 uv)
{
	vec4 texel = texture(uTexture, uv);
#ifdef USE_PALETTE
	float index = floor(vPalOffset + 0.5) + floor(texel.r * 255.0 + 0.5);
	vec2 entry = vec2((mod(index, 256.0) + 0.5) / 256.0, (floor(index / 256.0) + 0.5) / 256.0);
	vec4 colour = textureLod(uTexturePalette, entry, 0.0);
	texel = vec4(colour.rgb, colour.a * texel.a);
#endif
	return texel;
}

void main()
{
	vec4 frame = tileTexel(vTexCoords) * vWeights.x;
	vec4 mask = tileTexel(vMaskCoords) * vWeights.y;
	float behind = texture(uTextureMask, gl_FragCoord.xy * uTargetSizeInv).a;
	vec4 tile = mix(frame, mask, behind);
	float alpha = tile.a * vColor.a;
	fragColor = vec4(tile.rgb * vColor.rgb * alpha, alpha);
}
