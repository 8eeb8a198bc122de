// A soft disc in the instance colour filling the quad's inscribed circle, with a hole when
// vShape.x (the hole's share of the diameter) is above 0; vShape.y is the width of the soft edges
// in units of the quad's side.

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec4 vColor;
LOCATION(2) in vec2 vShape;
layout(location = 0) out vec4 fragColor;

void main()
{
	float fromCentre = length(vUV - 0.5);
	float softness = max(vShape.y, 1.0e-4);
	float hole = vShape.x * 0.5;
	float alpha = vColor.a * (1.0 - smoothstep(0.5 - softness, 0.5, fromCentre));
	if (hole > 0.0) {
		alpha *= smoothstep(hole - softness, hole, fromCentre);
	}
	fragColor = vec4(vColor.rgb, alpha);
}
