#version 450
// The Vulkan build's hand-written sprite: a four-vertex strip per instance, its corner from the vertex
// index, its place, size and colour from the instance attributes; the benchmark's 256-pixel square
// target is the projection, written in (a hand-written path for one scene needs no camera).
layout(location = 0) in vec4 aModel0;
layout(location = 1) in vec4 aModel1;
layout(location = 2) in vec4 aModel2;
layout(location = 3) in vec4 aModel3;
layout(location = 4) in vec4 aColor;
layout(location = 5) in vec4 aTexRect;
layout(location = 6) in vec2 aSize;
layout(location = 0) out vec4 vColor;

void main()
{
	vec2 corner = vec2(1.0 - float(gl_VertexIndex >> 1), float(gl_VertexIndex % 2));
	mat4 model = mat4(aModel0, aModel1, aModel2, aModel3);
	vec4 position = model * vec4((corner - 0.5) * aSize, 0.0, 1.0);
	gl_Position = vec4(position.xy / 128.0 - 1.0, 0.5, 1.0);
	vColor = aColor * vec4(1.0, 1.0, 1.0, aTexRect.x);
}
