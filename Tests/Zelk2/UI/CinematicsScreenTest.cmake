# Runs the program through the program driver, with the audio tests' scripted device recording what
# is played (its support brings OpenAL and the Vorbis encoder); the legacy fixture writers pack with zlib.
target_link_libraries(${TEST_TARGET} PRIVATE programdriver PkgConfig::VORBISENC OpenAL::OpenAL ZLIB::ZLIB)
