# The level's fixture writers pack with zlib; the spectate request travels to a server on loopback.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
set(TEST_LABELS tsan)
