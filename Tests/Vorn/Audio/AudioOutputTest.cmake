# Renders through an OpenAL loopback device while streams decode on the "Audio decoding" thread.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL)
set(TEST_LABELS tsan)
