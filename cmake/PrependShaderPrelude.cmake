# Run by zelk2_embed_shaders() (cmake/Zelk2Shaders.cmake) as `cmake -P` with PRELUDE, SOURCE and
# OUTPUT: writes the build's shader prelude, a line directive and the shader file, the text the
# Vulkan build compiles to SPIR-V (the OpenGL build embeds the same text).
file(READ ${PRELUDE} _prelude)
file(READ ${SOURCE} _source)
set(_text "${_prelude}#line 1\n${_source}")
set(_previous "")
if(EXISTS ${OUTPUT})
	file(READ ${OUTPUT} _previous)
endif()
if(NOT _previous STREQUAL _text)
	file(WRITE ${OUTPUT} "${_text}")
endif()
