# The level is made over the tests' root controller that does nothing; its peers are raw ENet clients.
target_include_directories(${BENCH_TARGET} PRIVATE ${PROJECT_SOURCE_DIR}/Tests)
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::ENET)
