# The audio device of the tests is the scripted one of the audio tests (their support brings OpenAL and
# the Vorbis encoder); the fixture writers pack with zlib; the reader thread fills the ring while the test plays.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL ZLIB::ZLIB)
set(TEST_LABELS tsan)
