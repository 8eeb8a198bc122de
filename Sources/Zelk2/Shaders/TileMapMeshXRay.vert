// Animated x-ray tiles: every vertex carries its position, the texture coordinates of the tile's
// current frame (aTexCoords) and of its mask frame (aTexCoords1), a weight for each (aWeights: 1
// when that frame has a picture, else 0) and its colour.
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
LOCATION(2) in vec2 aTexCoords1;
LOCATION(3) in vec2 aWeights;
LOCATION(4) in vec4 aColor;

LOCATION(0) out vec2 vTexCoords;
LOCATION(1) out vec2 vMaskCoords;
LOCATION(2) out vec2 vWeights;
LOCATION(3) out vec4 vColor;
#ifdef USE_PALETTE
LOCATION(4) out float vPalOffset;
#endif

void main()
{
	gl_Position = uProjectionMatrix * uViewMatrix * modelMatrix * vec4(aPosition, 0.0, 1.0);
	vTexCoords = aTexCoords;
	vMaskCoords = aTexCoords1;
	vWeights = aWeights;
	vColor = aColor * color;
#ifdef USE_PALETTE
	vPalOffset = palOffset;
#endif
}
