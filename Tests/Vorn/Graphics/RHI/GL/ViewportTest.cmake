# The captured frames are written as PNG files with zlib, into a folder of the build.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_FRAME_FOLDER="${CMAKE_BINARY_DIR}/Frames")
