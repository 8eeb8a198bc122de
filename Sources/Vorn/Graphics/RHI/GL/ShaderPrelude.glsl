// Put in front of every embedded shader text of the OpenGL build (see cmake/Zelk2Shaders.cmake):
// the words the shader files use where GLSL 3.30 and Vulkan GLSL differ. GLSL 3.30 has no explicit
// locations or bindings (the program's reflection assigns them) and loose uniforms of its own.
#define VERTEX_ID gl_VertexID
#define LOCATION(n)
#define BINDING(n) layout(std140)
#define SAMPLER(n)
#define LOOSE_UNIFORMS_BEGIN
#define LOOSE_UNIFORM uniform
#define LOOSE_UNIFORMS_END
