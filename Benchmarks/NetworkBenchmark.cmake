# The peer: raw ENet hosts with the transport's settings.
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::ENET)
