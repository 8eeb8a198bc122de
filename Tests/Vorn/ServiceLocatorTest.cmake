# Borrows the scriptable audio device of the audio tests; the thread pool runs worker threads.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::VORBISENC OpenAL::OpenAL)
set(TEST_LABELS tsan)
