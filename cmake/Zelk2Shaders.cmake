# zelk2_embed_shaders(<target> <source dir> <generated header> <namespace>)
#
# Shader programs are compiled into the executable: every <Program>.vert and <Program>.frag of
# <source dir> becomes a constant of <namespace> in the header <generated header> (a path under the
# target's Generated include folder, e.g. Vorn/Graphics/Shaders/EngineShaderSources.h):
#
#   <Program>_vert, <Program>_frag             the prelude, "#line 1\n" and the file's text
#   <Program>_<DEFINE>_vert, ..._frag          "#define <DEFINE> (1)\n" followed by the same,
#                                              for each variant define that either stage mentions
#   <Program>_vert_spirv, ..._spirv_words      the stage as SPIR-V (pointer to the 32-bit words and
#   <Program>_<DEFINE>_vert_spirv, ...         their count), the same names for every text above;
#                                              null and 0 in the OpenGL build
#
# Where GLSL 3.30 and Vulkan GLSL differ (locations, bindings, the loose-uniform block, the vertex
# index) the files use the words of a prelude, and each build puts its own backend's prelude
# (Graphics/RHI/<renderer>/ShaderPrelude.glsl) in front of every text, so no shader file tests which
# backend it is built for. The texts carry no #version line: the OpenGL build puts its own in
# front, and the Vulkan build compiles the same texts with glslc. In the Vulkan build every module
# is checked by spirv-val as it is made, so a program that does not compile or validate fails the
# build. The catalogue records (ShaderCompiler::ProgramVariant) point at these constants.
set(ZELK2_SHADER_VARIANT_DEFINES "USE_PALETTE,DITHER" CACHE INTERNAL "Defines that select a second variant of a program")
set(_zelk2_embed_script ${CMAKE_CURRENT_LIST_DIR}/EmbedShaders.cmake)
set(_zelk2_prelude_script ${CMAKE_CURRENT_LIST_DIR}/PrependShaderPrelude.cmake)
set(ZELK2_SHADER_PRELUDE ${PROJECT_SOURCE_DIR}/Sources/Vorn/Graphics/RHI/${ZELK2_RENDERER}/ShaderPrelude.glsl
	CACHE INTERNAL "The configured backend's shader prelude")

# The defines of ZELK2_SHADER_VARIANT_DEFINES that the program's stage files mention, in <out>.
# EmbedShaders.cmake makes the same choice when it writes the texts.
function(_zelk2_program_defines dir program out)
	string(REPLACE "," ";" _defines "${ZELK2_SHADER_VARIANT_DEFINES}")
	set(_program_text "")
	foreach(_stage vert frag)
		if(EXISTS ${dir}/${program}.${_stage})
			file(READ ${dir}/${program}.${_stage} _source)
			string(APPEND _program_text " ${_source} ")
		endif()
	endforeach()
	set(_found "")
	foreach(_define IN LISTS _defines)
		string(REGEX MATCH "[^A-Za-z0-9_]${_define}[^A-Za-z0-9_]" _mentioned "${_program_text}")
		if(_mentioned)
			list(APPEND _found ${_define})
		endif()
	endforeach()
	set(${out} "${_found}" PARENT_SCOPE)
endfunction()

function(zelk2_embed_shaders target dir header namespace)
	file(GLOB _stages CONFIGURE_DEPENDS ${dir}/*.vert ${dir}/*.frag)
	set(_out ${CMAKE_CURRENT_BINARY_DIR}/Generated/${header})
	set(_spirv_include "")
	set(_modules "")
	if(ZELK2_RENDERER STREQUAL "Vulkan")
		# Beside the header, named after it, and included by a path relative to the Generated folder.
		string(REGEX REPLACE "\\.h$" ".spirv" _spirv_include ${header})
		set(_spirv_dir ${CMAKE_CURRENT_BINARY_DIR}/Generated/${_spirv_include})
		# Which variants a program has depends on the files' text: editing one configures again.
		set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_stages})
		foreach(_file IN LISTS _stages)
			get_filename_component(_program ${_file} NAME_WE)
			get_filename_component(_ext ${_file} LAST_EXT)
			string(SUBSTRING "${_ext}" 1 -1 _stage)
			_zelk2_program_defines(${dir} ${_program} _program_defines)
			foreach(_define IN ITEMS "" ${_program_defines})
				if(_define STREQUAL "")
					set(_name ${_program}_${_stage})
					set(_define_flag "")
				else()
					set(_name ${_program}_${_define}_${_stage})
					set(_define_flag -D${_define}=1)
				endif()
				set(_spv ${_spirv_dir}/${_name}.spv)
				set(_inc ${_spirv_dir}/${_name}.inc)
				set(_glsl ${_spirv_dir}/${_name}.glsl)
				# The binary is what spirv-val checks; the numbers are what the header includes.
				add_custom_command(OUTPUT ${_inc}
					COMMAND ${CMAKE_COMMAND} -E make_directory ${_spirv_dir}
					COMMAND ${CMAKE_COMMAND} -DPRELUDE=${ZELK2_SHADER_PRELUDE} -DSOURCE=${_file} -DOUTPUT=${_glsl} -P ${_zelk2_prelude_script}
					COMMAND Vulkan::glslc -fshader-stage=${_stage} -std=450core --target-env=vulkan1.0 ${_define_flag} -o ${_spv} ${_glsl}
					COMMAND ${ZELK2_SPIRV_VAL} --target-env vulkan1.0 ${_spv}
					COMMAND Vulkan::glslc -fshader-stage=${_stage} -std=450core --target-env=vulkan1.0 ${_define_flag} -mfmt=num -o ${_inc} ${_glsl}
					DEPENDS ${_file} ${ZELK2_SHADER_PRELUDE} ${_zelk2_prelude_script}
					COMMENT "Compiling ${_name} to SPIR-V"
					VERBATIM)
				list(APPEND _modules ${_inc})
			endforeach()
		endforeach()
	endif()
	add_custom_command(OUTPUT ${_out}
		COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${dir} -DOUTPUT=${_out} -DNAMESPACE=${namespace}
			-DDEFINES=${ZELK2_SHADER_VARIANT_DEFINES} -DGENERATED_DIR=${CMAKE_CURRENT_BINARY_DIR}/Generated
			-DSPIRV_INCLUDE=${_spirv_include} -DPRELUDE=${ZELK2_SHADER_PRELUDE} -P ${_zelk2_embed_script}
		DEPENDS ${_stages} ${_modules} ${_zelk2_embed_script} ${ZELK2_SHADER_PRELUDE}
		COMMENT "Embedding the shader sources of ${dir}"
		VERBATIM)
	# A generated header among the sources is made before any of the target's files is compiled.
	target_sources(${target} PRIVATE ${_out})
	target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_BINARY_DIR}/Generated)
endfunction()
