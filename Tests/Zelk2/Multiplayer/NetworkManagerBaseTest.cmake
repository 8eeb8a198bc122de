# Bots speak raw ENet to the transport.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET)
set(TEST_LABELS tsan)
