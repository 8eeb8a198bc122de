# Bots and a stand-in server speak raw ENet to the root controller.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET)
