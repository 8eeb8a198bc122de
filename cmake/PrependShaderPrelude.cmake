# Run by zelk2_embed_shaders() (cmake/Zelk2Shaders.cmake) as `cmake -P` with PRELUDE, SOURCE and
# OUTPUT: writes the build's shader prelude, a line directive and the shader file, the text the
# Vulkan build compiles to SPIR-V (the OpenGL build embeds the same text). The file is read only
# by the glslc calls of the same build step, so it is simply written every time.
file(READ ${PRELUDE} _prelude)
file(READ ${SOURCE} _source)
file(WRITE ${OUTPUT} "${_prelude}#line 1\n${_source}")
