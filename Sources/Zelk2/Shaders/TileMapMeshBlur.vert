// Blur-behind tiles: every vertex carries its position, texture coordinates, colour and the y of
// the axis about which what lies behind the tile is mirrored (the surface of the run of marked
// tiles it belongs to, or its own top). The mirrored point is carried to the fragment stage as
// coordinates of the view-sized targets behind the layer.
LOOSE_UNIFORMS_BEGIN
	LOOSE_UNIFORM mat4 uProjectionMatrix;
	LOOSE_UNIFORM mat4 uViewMatrix;
	LOOSE_UNIFORM vec2 uTargetSizeInv;
LOOSE_UNIFORMS_END

BINDING(1) uniform InstanceBlock
{
	mat4 modelMatrix;
	vec4 color;
	vec4 texRect;
	vec2 spriteSize;
	float palOffset;
};

LOCATION(0) in vec2 aPosition;
LOCATION(1) in vec2 aTexCoords;
LOCATION(2) in vec4 aColor;
LOCATION(3) in float aAxisY;

LOCATION(0) out vec2 vTexCoords;
LOCATION(1) out vec4 vColor;
LOCATION(2) out vec2 vMirrored;
LOCATION(3) out float vDepth;
#ifdef USE_PALETTE
LOCATION(4) out float vPalOffset;
#endif

void main()
{
	mat4 toClip = uProjectionMatrix * uViewMatrix * modelMatrix;
	gl_Position = toClip * vec4(aPosition, 0.0, 1.0);
	vec4 mirrored = toClip * vec4(aPosition.x, 2.0 * aAxisY - aPosition.y, 0.0, 1.0);
	// A target drawn with the same camera holds the point of clip position p at (p + 1) / 2.
	vMirrored = mirrored.xy / mirrored.w * 0.5 + 0.5;
	vDepth = aPosition.y - aAxisY;
	vTexCoords = aTexCoords;
	vColor = aColor * color;
#ifdef USE_PALETTE
	vPalOffset = palOffset;
#endif
}
