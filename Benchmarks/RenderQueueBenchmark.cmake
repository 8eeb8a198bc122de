# The hand-written peer talks to OpenGL directly: the benchmark exists in the OpenGL build only.
if(NOT ZELK2_RENDERER STREQUAL "GL")
	set_target_properties(${BENCH_TARGET} PROPERTIES EXCLUDE_FROM_ALL TRUE)
endif()
