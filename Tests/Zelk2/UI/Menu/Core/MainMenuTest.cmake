# Reads the shipped menu content; the tile-set writer packs with zlib; music is written with the audio tests' helpers.
target_compile_definitions(${TEST_TARGET} PRIVATE ZELK2_CONTENT_DIR="${ZELK2_CONTENT_DIR}")
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB PkgConfig::VORBISENC OpenAL::OpenAL)
