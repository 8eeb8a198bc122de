// A blur-behind tile: what lies behind the layer, mirrored about the tile's axis and bent a little
// by the tile's colours, with the tile over it by its own alpha. The mirror image is sharp at the
// axis (uTextureSharp, a copy of the scene) and blurs out over 48 pixels below it (uTextureBehind,
// the blurred scene). uTargetSizeInv is one over the view's size in pixels.

// One block in both stages: a member only the other stage reads is left unused here.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec2 uTargetSizeInv;
LOOSE_UNIFORMS_END

SAMPLER(2) uniform sampler2D uTexture;
#ifdef USE_PALETTE
SAMPLER(3) uniform sampler2D uTexturePalette;
SAMPLER(4) uniform sampler2D uTextureBehind;
SAMPLER(5) uniform sampler2D uTextureSharp;
#else
SAMPLER(3) uniform sampler2D uTextureBehind;
SAMPLER(4) uniform sampler2D uTextureSharp;
#endif

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
LOCATION(2) in vec2 vMirrored;
LOCATION(3) in float vDepth;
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
	vec4 texel = tileTexel(vTexCoords);
	vec2 bend = (texel.rg - 0.5) * texel.a * 4.0 * uTargetSizeInv;
	vec2 at = clamp(vMirrored + bend, 0.0, 1.0);
	float sharpness = clamp(1.0 - max(vDepth, 0.0) / 48.0, 0.0, 1.0);
	vec3 behind = mix(texture(uTextureBehind, at).rgb, texture(uTextureSharp, at).rgb, sharpness);
	fragColor = vec4(mix(behind, texel.rgb * vColor.rgb, texel.a), vColor.a);
}
