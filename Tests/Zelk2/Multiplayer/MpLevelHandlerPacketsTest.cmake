# A bot speaks raw ENet to the level's manager.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET)
# The level fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
