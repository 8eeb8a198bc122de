# Streams decode on the device's "Audio decoding" thread.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL)
set(TEST_LABELS tsan)
