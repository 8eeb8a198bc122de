# zelk2_embed_shaders(<target> <source dir> <generated header> <namespace>)
#
# Shader programs are compiled into the executable: every <Program>.vert and <Program>.frag of
# <source dir> becomes a constant of <namespace> in the header <generated header> (a path under the
# target's Generated include folder, e.g. Vorn/Graphics/Shaders/EngineShaderSources.h):
#
#   <Program>_vert, <Program>_frag             "#line 1\n" followed by the file's text
#   <Program>_<DEFINE>_vert, ..._frag          "#define <DEFINE> (1)\n#line 1\n" followed by the text,
#                                              for each variant define that either stage mentions
#
# The texts carry no #version line: the OpenGL build puts its own in front, and the Vulkan build
# compiles the same files with glslc (which defines VULKAN), so the files keep backend differences
# behind "#ifdef VULKAN". The catalogue records (ShaderCompiler::ProgramVariant) point at these
# constants.
set(ZELK2_SHADER_VARIANT_DEFINES "USE_PALETTE,DITHER" CACHE INTERNAL "Defines that select a second variant of a program")
set(_zelk2_embed_script ${CMAKE_CURRENT_LIST_DIR}/EmbedShaders.cmake)

function(zelk2_embed_shaders target dir header namespace)
	file(GLOB _stages CONFIGURE_DEPENDS ${dir}/*.vert ${dir}/*.frag)
	set(_out ${CMAKE_CURRENT_BINARY_DIR}/Generated/${header})
	add_custom_command(OUTPUT ${_out}
		COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DOUTPUT=${_out} -DNAMESPACE=${namespace}
			-DDEFINES=${ZELK2_SHADER_VARIANT_DEFINES} -P ${_zelk2_embed_script}
		DEPENDS ${_stages} ${_zelk2_embed_script}
		COMMENT "Embedding the shader sources of ${dir}"
		VERBATIM)
	# A generated header among the sources is made before any of the target's files is compiled.
	target_sources(${target} PRIVATE ${_out})
	target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/Generated)
endfunction()
