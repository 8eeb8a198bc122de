# The window test support brings the audio helpers along; the level fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL ZLIB::ZLIB)
