# The level and tile-set fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
# Plays through OpenAL's loopback device with the audio tests' helpers.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL)
