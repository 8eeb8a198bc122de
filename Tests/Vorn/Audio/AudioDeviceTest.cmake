# Renders through OpenAL (loopback and null output) and runs the decoding thread.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL)
set(TEST_LABELS tsan)
