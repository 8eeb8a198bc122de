// The lightning shield: two copies of the shield animation's sheet, scrolled past each other by the
// offsets in vScroll; thin arcs light up where both show the same grey level, on a soft ring around
// the player. The instance colour tints the arcs (its components may exceed 1 to brighten them).

SAMPLER(2) uniform sampler2D uTexture;

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec4 vScroll;
LOCATION(2) in vec4 vColor;
layout(location = 0) out vec4 fragColor;

float coverage(vec4 texel)
{
	return dot(texel.rgb, vec3(0.299, 0.587, 0.114)) * texel.a;
}

void main()
{
	// Nothing at the centre (the player shows through) and nothing from the quad's inscribed circle on.
	float radius = length(vUV * 2.0 - 1.0);
	float ring = smoothstep(0.1, 0.55, radius) * (1.0 - smoothstep(0.75, 1.0, radius));

	float first = coverage(texture(uTexture, vUV + vScroll.xy));
	float second = coverage(texture(uTexture, vUV * 0.75 + vScroll.zw));
	float arc = 1.0 - smoothstep(0.0, 0.06, abs(first - second));
	vec3 light = mix(vec3(0.35, 0.55, 1.0), vec3(1.0), arc);
	fragColor = vec4(light * vColor.rgb, clamp(arc + 0.15, 0.0, 1.0) * ring * vColor.a);
}
