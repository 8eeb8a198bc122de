// The texel times the instance colour.
SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vTexCoords;
LOCATION(1) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

void main()
{
	fragColor = texture(uTexture, vTexCoords) * vColor;
}
