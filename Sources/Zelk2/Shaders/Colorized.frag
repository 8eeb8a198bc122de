// The texel's grey level coloured by the instance colour: 0.5 in a channel keeps the grey, each
// step of 0.25 above or below adds or takes away the grey level once. Alpha is scaled alike, so
// 0.5 keeps the texel's own coverage (text colours carry alpha 0.5 for fully drawn glyphs).

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

vec4 spriteTexel(vec2 uv)
{
	return texture(uTexture, uv);
}

void main()
{
	vec4 texel = spriteTexel(vTexCoords);
	float grey = (texel.r + texel.g + texel.b) * 0.5;
	fragColor = clamp(vec4(grey * (1.0 + (vColor.rgb - 0.5) * 4.0), texel.a * (1.0 + (vColor.a - 0.5) * 4.0)), 0.0, 1.0);
}
