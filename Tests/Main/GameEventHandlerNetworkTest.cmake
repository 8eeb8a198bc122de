# Bots and a stand-in server speak raw ENet to the root controller.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET)
# The level fixture writers pack their bodies with zlib themselves.
target_link_libraries(${TEST_TARGET} PRIVATE ZLIB::ZLIB)
