# The hand-written peer talks to the configured renderer's own API: each build compiles its side.
target_sources(${BENCH_TARGET} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/RenderQueuePeer/${ZELK2_RENDERER}.cpp)
if(ZELK2_RENDERER STREQUAL "Vulkan")
	# The Vulkan peer's two stages, compiled to SPIR-V words it includes.
	set(_peer_dir ${CMAKE_CURRENT_BINARY_DIR}/RenderQueuePeer)
	foreach(_stage vert frag)
		set(_source ${CMAKE_CURRENT_SOURCE_DIR}/RenderQueuePeer/HandWritten.${_stage})
		set(_words ${_peer_dir}/HandWritten.${_stage}.inc)
		add_custom_command(OUTPUT ${_words}
			COMMAND ${CMAKE_COMMAND} -E make_directory ${_peer_dir}
			COMMAND Vulkan::glslc -fshader-stage=${_stage} --target-env=vulkan1.0 -mfmt=num -o ${_words} ${_source}
			DEPENDS ${_source}
			VERBATIM)
		target_sources(${BENCH_TARGET} PRIVATE ${_words})
	endforeach()
	target_include_directories(${BENCH_TARGET} PRIVATE ${_peer_dir})
endif()
