# The peer: jsoncpp parsing the same file alone.
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::JSONCPP)
