# The peer: jsoncpp parsing the body alone.
target_link_libraries(${BENCH_TARGET} PRIVATE PkgConfig::JSONCPP)
