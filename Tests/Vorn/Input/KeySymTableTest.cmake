# The key table is checked against SDL's own keycode and scancode constants.
if(NOT TARGET SDL2::SDL2)
	find_package(SDL2 CONFIG REQUIRED)
endif()
target_link_libraries(${TEST_TARGET} PRIVATE SDL2::SDL2)
