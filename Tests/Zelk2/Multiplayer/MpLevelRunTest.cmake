# The level fixture writers pack their bodies with zlib themselves, and the actor updates are inflated with it.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
