// A light's contribution at a fragment: full from the ring (or the centre) out to the near radius,
// falling off with the cube toward the far radius, none beyond. Red carries the light's intensity
// (how much light reaches a place), green its brightness.

LOCATION(0) in vec2 vRadii;
LOCATION(1) in vec4 vLight;
layout(location = 0) out vec4 fragColor;

void main()
{
	float near = vRadii.x;
	float fromRing = abs(length(vLight.zw) - vRadii.y);
	if (fromRing > 1.0) {
		fragColor = vec4(0.0, 0.0, 0.0, 1.0);
		return;
	}
	float strength = clamp(1.0 - (fromRing - near) / max(1.0 - near, 1.0e-5), 0.0, 1.0);
	strength = strength * strength * strength;
	fragColor = vec4(strength * vLight.x, strength * vLight.y, 0.0, 1.0);
}
