# Writes its samples with the audio tests' helpers; the font fixture writer packs with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL ZLIB::ZLIB)
