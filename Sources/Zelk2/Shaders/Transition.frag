// The circular fade: with the progress p in the colour's alpha, everything farther from the view's
// centre than p (in units of the view's longer side) turns black, over a soft edge 0.22 wide. At
// p = 0 the whole view is black; at p = 1 nothing is darkened, the corners lying 0.71 away. A
// little per-pixel noise hides the banding of the soft edge.

LOCATION(0) in vec2 vUV;
LOCATION(1) in vec4 vColor;
LOCATION(2) in vec2 vSize;
layout(location = 0) out vec4 fragColor;

void main()
{
	vec2 q = (vUV - 0.5) * vSize / max(max(vSize.x, vSize.y), 1.0e-6);
	float fromCentre = length(q);
	float outer = vColor.a;
	float inner = outer - 0.22;
	float k = (clamp(fromCentre, inner, outer) - inner) / (outer - inner);
	float eased = (k < 0.5 ? 2.0 * k * k : 1.0 - 2.0 * (1.0 - k) * (1.0 - k));
	float noise = fract(sin(dot(q, vec2(12.9898, 78.233))) * 43758.5453);
	fragColor = vec4(0.0, 0.0, 0.0, eased * (1.0 + 0.1 * noise));
}
