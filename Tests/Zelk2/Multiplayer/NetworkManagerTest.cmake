# Bots speak raw ENet to the manager.
target_link_libraries(${TEST_TARGET} PRIVATE PkgConfig::ENET)
set(TEST_LABELS tsan)
