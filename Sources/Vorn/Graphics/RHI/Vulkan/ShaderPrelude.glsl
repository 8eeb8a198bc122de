// Put in front of every shader text of the Vulkan build before it is compiled to SPIR-V (see
// cmake/Zelk2Shaders.cmake): the words the shader files use where GLSL 3.30 and Vulkan GLSL differ.
// Everything sits in descriptor set 0; the loose uniforms share the block at binding 0.
#define VERTEX_ID gl_VertexIndex
#define LOCATION(n) layout(location = n)
#define BINDING(n) layout(std140, set = 0, binding = n)
#define SAMPLER(n) layout(set = 0, binding = n)
#define LOOSE_UNIFORMS_BEGIN layout(std140, set = 0, binding = 0) uniform LooseUniforms {
#define LOOSE_UNIFORM
#define LOOSE_UNIFORMS_END };
